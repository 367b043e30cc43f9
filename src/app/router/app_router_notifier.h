#pragma once

#include "features/auth/presentation/providers/auth_provider.h"

#include <QObject>

// Tells the router about every session state, even when the status did not change.
class RouterNotifier : public QObject {
    Q_OBJECT
public:
    explicit RouterNotifier(std::shared_ptr<AuthNotifier> auth);

    AuthStatus authStatus() const { return m_authStatus; }
    void setAuthStatus(AuthStatus status);

signals:
    void notified();

private:
    std::shared_ptr<AuthNotifier> m_auth;
    AuthStatus m_authStatus = AuthStatus::checking;
};

extern const Provider<RouterNotifier> routerNotifierProvider;
