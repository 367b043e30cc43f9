#pragma once

#include "app/registry/state_notifier.h"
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
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QString errorMessage;
    QString successMessage;

    struct Changes {
        std::optional<QString> errorMessage;
        std::optional<QString> successMessage;
    };
    UserState copyWith(Changes c) const;
};

class UserNotifier : public StateNotifier<UserState> {
    Q_OBJECT
    Q_PROPERTY(users::create_user::UserState state READ state NOTIFY stateChanged)
public:
    UserNotifier(std::shared_ptr<UserRepository> repository, std::shared_ptr<KeyValueStorageService> storage);

    QCoro::Task<bool> createUser(QString usuario, QString password, QString nombre, QString role, QString rfc);
    void error(QString message);

private:
    std::shared_ptr<UserRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
};

// Kept for the application's life, with a repository of its own.
extern const Provider<UserNotifier> userProvider;

} // namespace create_user
} // namespace users
