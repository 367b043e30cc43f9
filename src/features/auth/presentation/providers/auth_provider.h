#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/auth/domain/auth_repository.h"
#include "features/auth/domain/entitites/user.h"
#include "features/shared/infrastructure/key_value_storage_service.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

enum class AuthStatus { checking, authenticated, notAuthenticated };

class AuthState {
    Q_GADGET
    QML_VALUE_TYPE(authState)
    Q_PROPERTY(QString authStatus READ authStatusName)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString razonSocial MEMBER razonSocial)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString rfc MEMBER rfc)
public:
    AuthStatus authStatus = AuthStatus::checking;
    std::optional<auth::User> user;
    QString role = QStringLiteral("user");
    QString razonSocial;
    QString errorMessage;
    QString rfc;

    struct Changes {
        std::optional<AuthStatus> authStatus;
        std::optional<std::optional<auth::User>> user;
        std::optional<QString> role;
        std::optional<QString> razonSocial;
        std::optional<QString> errorMessage;
        std::optional<QString> rfc;
    };
    AuthState copyWith(Changes c) const;

    QString authStatusName() const;
};

class AuthNotifier : public TEZO_HOLDER_BASE(StateNotifier<AuthState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(AuthState state READ state NOTIFY stateChanged)
public:
    AuthNotifier(std::shared_ptr<auth::AuthRepository> repository, std::shared_ptr<KeyValueStorageService> storage);

    QCoro::Task<> loginUser(QString email, QString password);
    void logout(std::optional<QString> errorMessage = std::nullopt);
    // The portal refused a signed-in user's request as unauthenticated (401): the session is
    // over, and the login page says so with the server's "detail" or a text of its own. Late
    // refusals after the session has ended, or of a request made under another token, change
    // nothing.
    void sessionExpired(const QString &detail, const QString &token);

    // For screens: sign-out without a message.
    Q_INVOKABLE void signOut();

private:
    void _setLoggedUser(const auth::User &user);

    std::shared_ptr<auth::AuthRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
};

extern const Provider<AuthNotifier> authProvider;

// A screen's handle on authProvider.
class AuthProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit AuthProviderRef(QObject *parent = nullptr) : ProviderHandle(authProvider.declaration(), parent) {}
    AuthNotifier *notifier() const { return current<AuthNotifier>(); }
};
