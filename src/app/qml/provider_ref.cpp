/*
 * Binds a QML object to a registry entry looked up by name and key. Changes to either property,
 * and completion of the component, lead to `attach`, which subscribes anew; `follow` then
 * publishes the entry's current object as `notifier`. A rebuild runs `follow` alone, since the
 * subscription stays as it is.
 */
#include "provider_ref.h"

#include <QJSValue>
#include <QQmlEngine>

Registry *registryOf(QObject *qmlObject)
{
    QQmlEngine *engine = qmlEngine(qmlObject);
    if (!engine)
        return nullptr;
    return qobject_cast<Registry *>(engine->property("tezoRegistry").value<QObject *>());
}

ProviderRef::ProviderRef(QObject *parent) : QObject(parent) {}

ProviderRef::~ProviderRef() = default;

void ProviderRef::setProvider(const QString &p)
{
    if (p == m_provider)
        return;
    m_provider = p;
    emit providerChanged();
    attach();
}

void ProviderRef::setKey(const QVariant &key)
{
    // A map or list written in QML arrives as a script value; the registry needs plain data.
    const QVariant k = key.metaType() == QMetaType::fromType<QJSValue>()
                           ? key.value<QJSValue>().toVariant()
                           : key;
    if (k == m_key)
        return;
    m_key = k;
    emit keyChanged();
    attach();
}

void ProviderRef::componentComplete()
{
    m_complete = true;
    m_registry = registryOf(this);
    if (m_registry)
        connect(m_registry, &Registry::entryRebuilt, this, [this](const void *entry) {
            // The signal comes for other entries too; comparing at that moment with the
            // subscription held allows for a changed provider or key.
            if (entry == m_subscription.entry())
                follow();
        });
    attach();
}

void ProviderRef::attach()
{
    // Properties set while QML is still creating the object are only stored, so provider and key
    // reach the registry together.
    if (!m_complete || !m_registry)
        return;
    Subscription next = m_provider.isEmpty() ? Subscription() : m_registry->subscribe(m_provider, m_key);
    if (!m_provider.isEmpty() && !next.isValid())
        qWarning("ProviderRef: no registry entry named %s", qPrintable(m_provider));
    // The old subscription is held until here, after the new one has been made.
    m_subscription = std::move(next);
    follow();
}

void ProviderRef::follow()
{
    QObject *now = m_subscription.object();
    // Explicit C++ ownership keeps the QML garbage collector from deleting an object the registry
    // manages.
    if (now)
        QQmlEngine::setObjectOwnership(now, QQmlEngine::CppOwnership);
    if (now != m_notifier) {
        m_notifier = now;
        emit notifierChanged();
    }
}
