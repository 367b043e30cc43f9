#pragma once

#include "app/registry/registry.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

// A screen's handle on a registry entry: it keeps the entry alive while the screen lives,
// and follows the entry when it is rebuilt.
class ProviderRef : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QObject *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit ProviderRef(QObject *parent = nullptr);
    ~ProviderRef() override;

    QString provider() const { return m_provider; }
    void setProvider(const QString &p);
    QVariant key() const { return m_key; }
    void setKey(const QVariant &k);
    QObject *notifier() const { return m_notifier; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void providerChanged();
    void keyChanged();
    void notifierChanged();

private:
    void attach();
    void follow();

    QString m_provider;
    QVariant m_key;
    bool m_complete = false;
    Registry *m_registry = nullptr;
    Subscription m_subscription;
    QObject *m_notifier = nullptr;
};

// The registry a QML engine's handles use.
Registry *registryOf(QObject *qmlObject);
