#pragma once

#include "core/registry/registry.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// A screen's handle on one registry entry: it keeps the entry alive while the screen lives and
// follows the entry when it is rebuilt. Each entry that screens use has a subclass of its own
// whose `notifier` carries the entry's type, so the QML tools check every use of it.
class ProviderHandle : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    // The entry's declared name, for logs and tests.
    Q_PROPERTY(QString provider READ provider CONSTANT)
    // A family's key; an entry without keys ignores it.
    Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
    // Off, the handle holds no entry (a page whose key is not valid).
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    ~ProviderHandle() override;

    QString provider() const { return m_entry.name; }
    QVariant key() const { return m_key; }
    void setKey(const QVariant &k);
    bool active() const { return m_active; }
    void setActive(bool on);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void keyChanged();
    void activeChanged();
    void notifierChanged();

protected:
    ProviderHandle(const registry_detail::Declaration &entry, QObject *parent);

    // The entry's instance: the subclass knows its type.
    template <class T>
    T *current() const { return static_cast<T *>(m_notifier); }

private:
    void attach();
    void follow();

    const registry_detail::Declaration &m_entry;
    QVariant m_key;
    bool m_active = true;
    bool m_complete = false;
    Registry *m_registry = nullptr;
    Subscription m_subscription;
    QObject *m_notifier = nullptr;
};
