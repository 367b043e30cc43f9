/*
 * Copies the status out of each session state the auth notifier publishes and signals it onward,
 * which makes the router test its redirect again.
 */
#include "app_router_notifier.h"

RouterNotifier::RouterNotifier(std::shared_ptr<AuthNotifier> auth) : m_auth(std::move(auth))
{
    AuthNotifier *source = m_auth.get();
    connect(source, &AuthNotifier::stateChanged, this, [this, source] { setAuthStatus(source->state().authStatus); });
    // The connection reports later states only, so the present one is read here.
    setAuthStatus(source->state().authStatus);
}

void RouterNotifier::setAuthStatus(AuthStatus status)
{
    m_authStatus = status;
    emit notified();
}

const Provider<RouterNotifier> routerNotifierProvider = Provider<RouterNotifier>::kept(
    QStringLiteral("routerNotifierProvider"), [](Ref &ref) { return std::make_shared<RouterNotifier>(ref.watch(authProvider)); });
