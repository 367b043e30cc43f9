/*
 * Ties a QML object to one fixed registry entry, with a key and an on/off switch. Setting either,
 * or completing the component, runs `attach` to renew the subscription, and `follow` publishes the
 * object behind it. A rebuild of the entry needs only `follow`.
 */
#include "provider_handle.h"

#include <QJSValue>
#include <QQmlEngine>

namespace {

// The registry a QML engine's handles use: the window's, set on its engine at start-up.
Registry *registryOf(QObject *qmlObject)
{
    QQmlEngine *engine = qmlEngine(qmlObject);
    if (!engine)
        return nullptr;
    return qobject_cast<Registry *>(engine->property("tezoRegistry").value<QObject *>());
}

} // namespace

// The declaration is kept by reference, so it must outlive the handle.
ProviderHandle::ProviderHandle(const registry_detail::Declaration &entry, QObject *parent)
    : QObject(parent), m_entry(entry)
{
}

ProviderHandle::~ProviderHandle() = default;

void ProviderHandle::setKey(const QVariant &key)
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

void ProviderHandle::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    emit activeChanged();
    attach();
}

void ProviderHandle::componentComplete()
{
    m_complete = true;
    m_registry = registryOf(this);
    if (m_registry)
        connect(m_registry, &Registry::entryRebuilt, this, [this](const void *entry) {
            // Other entries' rebuilds arrive here as well and are ignored.
            if (entry == m_subscription.entry())
                follow();
        });
    else
        qWarning("%s: no registry on this QML engine", metaObject()->className());
    attach();
}

void ProviderHandle::attach()
{
    // Before completion the setters only store their values; without a registry the notifier stays
    // null.
    if (!m_complete || !m_registry)
        return;
    // Switching off replaces the subscription with an empty one, letting go of the entry.
    m_subscription = m_active ? m_registry->subscribe(m_entry, m_key) : Subscription();
    follow();
}

void ProviderHandle::follow()
{
    QObject *now = m_subscription.object();
    // Keeps the QML garbage collector from deleting an object managed on the C++ side.
    if (now)
        QQmlEngine::setObjectOwnership(now, QQmlEngine::CppOwnership);
    // A rebuild that leaves the same object in place causes no signal.
    if (now != m_notifier) {
        m_notifier = now;
        emit notifierChanged();
    }
}
