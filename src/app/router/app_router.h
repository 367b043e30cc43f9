#pragma once

#include "app_router_notifier.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <vector>

struct AppRoute {
    QString path;   // "/users/:id"
    QString name;
    QString screen; // QML file inside the module
};

// What the frame shows for a location: the screen's file inside the module and its properties.
class RoutedPage {
    Q_GADGET
    QML_VALUE_TYPE(routedPage)
    Q_PROPERTY(QString screen MEMBER screen)
    Q_PROPERTY(QVariantMap properties MEMBER properties)
public:
    QString screen;
    QVariantMap properties;
};

// The page stack as locations, the route table, and the redirect on the session status.
class AppRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The window's router is App.router")
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(QStringList stack READ stack NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
public:
    AppRouter(std::shared_ptr<RouterNotifier> refresh, QString initialLocation, std::vector<AppRoute> routes);

    struct Match {
        const AppRoute *route = nullptr;
        QVariantMap params;
    };
    std::optional<Match> match(const QString &location) const;
    std::optional<QString> redirect(const QString &location) const;

    QString location() const { return m_stack.isEmpty() ? QString() : m_stack.last(); }
    QStringList stack() const { return m_stack; }
    bool canPop() const { return m_stack.size() > 1; }
    const std::vector<AppRoute> &routes() const { return m_routes; }

    Q_INVOKABLE void go(const QString &location);
    Q_INVOKABLE void push(const QString &location);
    Q_INVOKABLE void pop();

    // For the frame: the screen and its properties for a location.
    Q_INVOKABLE RoutedPage routedPage(const QString &location) const;
    // The same as a map: "screen" and "properties".
    QVariantMap pageFor(const QString &location) const;

signals:
    // "replace", "push" or "pop"; the frame mirrors it.
    void navigated(const QString &operation, const QString &location);
    void changed();

private:
    QString resolve(const QString &location) const;
    void refresh();

    std::shared_ptr<RouterNotifier> m_refresh;
    std::vector<AppRoute> m_routes;
    QStringList m_stack;
};

std::vector<AppRoute> appRoutes();

extern const Provider<AppRouter> routerProvider;
