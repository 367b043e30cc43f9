#pragma once

#include "core/qml/keyed_rows.h"
#include "core/qml/provider_handle.h"
#include "core/registry/latest_choice.h"
#include "core/registry/state_notifier.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/users/domain/repositories/user_repository.h"

#include <QCoroTask>
#include <QVariantList>

#include <memory>
#include <optional>

namespace users {

class UsersState {
    Q_GADGET
    QML_VALUE_TYPE(usersState)
    Q_PROPERTY(QVariantList users READ usersList)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QList<User> users;
    QString errorMessage;
    QString successMessage;

    struct Changes {
        std::optional<QList<User>> users;
        std::optional<QString> errorMessage;
        std::optional<QString> successMessage;
    };
    UsersState copyWith(Changes c) const;

    // The rows as screens read them: id (number), idText (decimal), email, nombre, role.
    QVariantList usersList() const;
    QList<QVariantMap> rowMaps() const;
};

class UsersNotifier : public TEZO_HOLDER_BASE(StateNotifier<UsersState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(users::UsersState state READ state NOTIFY stateChanged)
    Q_PROPERTY(KeyedRows *rows READ rows CONSTANT)
public:
    UsersNotifier(std::shared_ptr<UserRepository> repository, std::shared_ptr<KeyValueStorageService> storage);

    // A failure reaches the caller and publishes nothing.
    QCoro::Task<> getUsers();
    QCoro::Task<bool> deleteUser(qint64 id);
    void error(QString message);
    QCoro::Task<bool> updateUser(QString usuario, QString password, QString nombre, QString role);

    // The state's users for the table, keyed by id: a deletion, an edit or a reload changes
    // only the rows concerned, so the table stays where the person was.
    KeyedRows *rows() const { return m_rows; }

    // For screens: start an operation without waiting; its outcome arrives as state.
    Q_INVOKABLE void loadUsers();
    Q_INVOKABLE void requestDelete(const QString &idText);

private:
    QCoro::Task<> getUsersQuietly();
    QString token() const;

    std::shared_ptr<UserRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
    NewestShown m_lists;
    KeyedRows *m_rows;
};

extern const Provider<UsersNotifier> usersProvider;

// A screen's handle on usersProvider.
class UsersProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(users::UsersNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit UsersProviderRef(QObject *parent = nullptr) : ProviderHandle(usersProvider.declaration(), parent) {}
    users::UsersNotifier *notifier() const { return current<users::UsersNotifier>(); }
};

} // namespace users
