#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/users/domain/repositories/user_repository.h"

#include <QCoroTask>
#include <QVariant>

#include <memory>
#include <optional>

// The edit page's load-user holder; the create-user holder of the same name lives elsewhere.
namespace users {
namespace load_user {

class UserState {
    Q_GADGET
    QML_VALUE_TYPE(loadUserState)
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(bool isLoading MEMBER isLoading)
    Q_PROPERTY(QVariant user READ userValue)
    Q_PROPERTY(QString userKey READ userKey)
public:
    qint64 id = 0;
    std::optional<User> user;
    bool isLoading = true;

    // The loaded user; loading ends with it.
    UserState copyWith(User loaded) const;
    // The loaded user as a map (id, email, nombre, role), or null while loading.
    QVariant userValue() const;
    // The loaded user as the edit form's family key, or "" while loading.
    QString userKey() const;
};

class UserNotifier : public TEZO_HOLDER_BASE(StateNotifier<UserState>) {
    Q_OBJECT
    QML_NAMED_ELEMENT(LoadUserNotifier)
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(users::load_user::UserState state READ state NOTIFY stateChanged)
public:
    UserNotifier(qint64 id, std::shared_ptr<UserRepository> repository, std::shared_ptr<KeyValueStorageService> storage);

    // A failure is dropped: the state stays loading.
    QCoro::Task<> loadUser();

private:
    std::shared_ptr<UserRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
};

// One holder per user id, loading at once.
extern const Family<UserNotifier, qint64> userProvider;

// A screen's handle on userProvider, one holder per `key`.
class LoadUserProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(users::load_user::UserNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit LoadUserProviderRef(QObject *parent = nullptr) : ProviderHandle(userProvider.declaration(), parent) {}
    users::load_user::UserNotifier *notifier() const { return current<users::load_user::UserNotifier>(); }
};

} // namespace load_user
} // namespace users
