/*
 * Declares the state and notifier that carry out a user creation and report it as two texts, one
 * for errors and one for success. The form's data is not kept here: it passes through createUser
 * as arguments, and only the outcome stays in the state. Screens get the notifier from the
 * provider handle and follow its stateChanged signal.
 */
#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/users/domain/repositories/user_repository.h"

#include <QCoroTask>

#include <memory>
#include <optional>

// The create-user holder; the edit page's load-user holder of the same name lives elsewhere.
namespace users {
namespace create_user {

class UserState {
    Q_GADGET
    QML_VALUE_TYPE(createUserState)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QString errorMessage;
    QString successMessage;

    // Optional strings tell "leave it" (unset) from "clear it" (set to an empty string).
    struct Changes {
        std::optional<QString> errorMessage;
        std::optional<QString> successMessage;
    };
    UserState copyWith(Changes c) const;
};

// Registered in QML as CreateUserNotifier, because load_user has a C++ class of the same name,
// registered as LoadUserNotifier.
class UserNotifier : public TEZO_HOLDER_BASE(StateNotifier<UserState>) {
    Q_OBJECT
    QML_NAMED_ELEMENT(CreateUserNotifier)
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(users::create_user::UserState state READ state NOTIFY stateChanged)
public:
    UserNotifier(std::shared_ptr<UserRepository> repository, std::shared_ptr<KeyValueStorageService> storage);

    // Gives true once the user is saved and false on any failure, whose text is then in
    // errorMessage. The arguments are taken by value so that they outlive the caller's strings
    // while the request is pending.
    QCoro::Task<bool> createUser(QString usuario, QString password, QString nombre, QString role, QString rfc);
    void error(QString message);

private:
    std::shared_ptr<UserRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
};

// Kept for the application's life, with a repository of its own.
extern const Provider<UserNotifier> userProvider;

// A screen's handle on userProvider.
class CreateUserProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(users::create_user::UserNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit CreateUserProviderRef(QObject *parent = nullptr) : ProviderHandle(userProvider.declaration(), parent) {}
    users::create_user::UserNotifier *notifier() const { return current<users::create_user::UserNotifier>(); }
};

} // namespace create_user
} // namespace users
