#pragma once

#include "app_router_notifier.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

struct AppRoute {
    QString path;   // "/users/:id"
    QString name;
    QString screen; // QML file inside the module
};

// The page stack as locations, the route table, and the redirect on the session status.
class AppRouter : public QObject {
    Q_OBJECT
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
    Q_INVOKABLE QVariantMap pageFor(const QString &location) const;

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
