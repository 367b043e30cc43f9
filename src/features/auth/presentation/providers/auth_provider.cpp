#include "auth_provider.h"

#include "features/auth/infrastructure/errors/auth_errors.h"
#include "features/auth/infrastructure/repositories/auth_repository_impl.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/logging/run_log.h"
#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include <chrono>

AuthState AuthState::copyWith(Changes c) const
{
    AuthState s = *this;
    if (c.authStatus)
        s.authStatus = *c.authStatus;
    if (c.user)
        s.user = *c.user;
    if (c.role)
        s.role = *c.role;
    if (c.razonSocial)
        s.razonSocial = *c.razonSocial;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    if (c.rfc)
        s.rfc = *c.rfc;
    return s;
}

QString AuthState::authStatusName() const
{
    switch (authStatus) {
    case AuthStatus::checking:
        return QStringLiteral("checking");
    case AuthStatus::authenticated:
        return QStringLiteral("authenticated");
    case AuthStatus::notAuthenticated:
        break;
    }
    return QStringLiteral("notAuthenticated");
}

AuthNotifier::AuthNotifier(std::shared_ptr<auth::AuthRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<AuthState>(AuthState{}), m_repository(std::move(repository)), m_storage(std::move(storage))
{
    spanSessions();
}

QCoro::Task<> AuthNotifier::loginUser(QString email, QString password)
{
    auto self = keepAlive(this);
    {
        // A precise timer: a coarse one may fire a little early, and the wait is a floor.
        QTimer wait;
        wait.setTimerType(Qt::PreciseTimer);
        wait.setSingleShot(true);
        wait.start(std::chrono::milliseconds(500));
        co_await wait;
    }
    std::optional<auth::User> user;
    try {
        user = co_await m_repository->login(email, password);
    } catch (const TransferCancelled &) {
        // A sign-out cut it off: whoever signed out stays signed out.
        co_return;
    } catch (const CustomError &e) {
        RunLog::shared().write(QStringLiteral("inicio de sesion rechazado: ") + e.message());
        logout(e.message());
        co_return;
    } catch (...) {
        RunLog::shared().write(QStringLiteral("inicio de sesion fallido"));
        logout(QStringLiteral("Error No Controlado"));
        co_return;
    }
    RunLog::shared().write(QStringLiteral("sesion iniciada, rol ") + user->role);
    _setLoggedUser(*user);
}

// The header value a session's requests carry, as the portal client writes it.
static QByteArray authorizationOf(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

void AuthNotifier::_setLoggedUser(const auth::User &user)
{
    CurlTransport::shared().beginSession(authorizationOf(user.token));
    m_storage->setKeyValue(QStringLiteral("token"), user.token);
    m_storage->setKeyValue(QStringLiteral("role"), user.role);
    m_storage->setKeyValue(QStringLiteral("name"), user.razon);
    setState(state().copyWith({.authStatus = AuthStatus::authenticated,
                               .user = std::optional<auth::User>(user),
                               .role = user.role,
                               .razonSocial = user.razon,
                               .errorMessage = QString(),
                               .rfc = user.rfc}));
}

void AuthNotifier::logout(std::optional<QString> errorMessage)
{
    // The session's transfers end with it; nothing carrying its token leaves afterwards, and
    // what its holders would still say is not said.
    if (state().authStatus == AuthStatus::authenticated && state().user) {
        CurlTransport::shared().endSession(authorizationOf(state().user->token));
        StateNotifierBase::endSession();
    }
    m_storage->removeKey(QStringLiteral("token"));
    m_storage->removeKey(QStringLiteral("role"));
    m_storage->removeKey(QStringLiteral("name"));
    setState(state().copyWith({.authStatus = AuthStatus::notAuthenticated, .errorMessage = errorMessage}));
}

void AuthNotifier::signOut()
{
    RunLog::shared().write(QStringLiteral("sesion cerrada"));
    logout();
}

void AuthNotifier::sessionExpired(const QString &detail, const QString &token)
{
    // A late refusal of an earlier session's request says nothing of the session of now.
    if (state().authStatus != AuthStatus::authenticated || !state().user || state().user->token != token)
        return;
    RunLog::shared().write(QStringLiteral("sesion expirada"));
    logout(detail.isEmpty() ? QStringLiteral("Tu sesión expiró. Vuelve a entrar.") : detail);
}

const Provider<AuthNotifier> authProvider = Provider<AuthNotifier>::kept(QStringLiteral("authProvider"), [](Ref &ref) {
    auto repository = std::make_shared<auth::AuthRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl);
    auto notifier = std::make_shared<AuthNotifier>(std::move(repository), makeKeyValueStorage(ref));
    // Any screen's request may be the one that finds the session over. The sign-out waits for the
    // next turn of the event loop, so the request that found it finishes first.
    PortalClient::setUnauthorizedObserver([weak = std::weak_ptr<AuthNotifier>(notifier)](const QString &detail,
                                                                                     const QString &token) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, detail, token] {
                if (auto session = weak.lock())
                    session->sessionExpired(detail, token);
            },
            Qt::QueuedConnection);
    });
    return notifier;
});
