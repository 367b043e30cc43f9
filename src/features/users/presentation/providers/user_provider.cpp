/*
 * Loads one user by id for the edit page and offers it to QML both as a map and as the key of the
 * edit form's provider. The provider creates a notifier per id and starts loadUser at once; when
 * the answer arrives, the state gets the user and isLoading turns false in one step.
 */
#include "user_provider.h"

#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "update_user_form_provider.h"
#include "users_repository_provider.h"

namespace users {
namespace load_user {

UserState UserState::copyWith(User loaded) const
{
    UserState s = *this;
    s.user = std::move(loaded);
    s.isLoading = false;
    return s;
}

QVariant UserState::userValue() const
{
    if (!user)
        return {};
    return QVariantMap{{QStringLiteral("id"), user->id},
                       {QStringLiteral("email"), user->email},
                       {QStringLiteral("nombre"), user->nombre},
                       {QStringLiteral("role"), user->role}};
}

// Uses the same conversion as the form's family, so the key text can be turned back into an equal
// User there.
QString UserState::userKey() const
{
    return user ? FamilyKey<User>::toVariant(*user).toString() : QString();
}

static UserState initialFor(qint64 id)
{
    UserState s;
    s.id = id;
    return s;
}

UserNotifier::UserNotifier(qint64 id, std::shared_ptr<UserRepository> repository,
                           std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<UserState>(initialFor(id)), m_repository(std::move(repository)), m_storage(std::move(storage))
{
}

QCoro::Task<> UserNotifier::loadUser()
{
    auto self = keepAlive(this);
    // Declared outside the try so that publishing happens outside it too: only a failed token read
    // or request is swallowed. Past the catch it always holds a user.
    std::optional<User> loaded;
    try {
        const QString token = m_storage->getValue<QString>(QString::fromLatin1("token")).value_or(QString());
        loaded = co_await m_repository->getUser(token, state().id);
    } catch (...) {
        co_return;
    }
    setState(state().copyWith(*loaded));
}

const Family<UserNotifier, qint64> userProvider =
    Family<UserNotifier, qint64>::autoDispose(QStringLiteral("load_user.userProvider"), [](Ref &ref, const qint64 &id) {
        auto notifier = std::make_shared<UserNotifier>(id, ref.read(usersRepositoryProvider), makeKeyValueStorage(ref));
        // The task is dropped, so the factory returns without waiting and the screen first sees
        // isLoading as true.
        notifier->loadUser();
        return notifier;
    });

} // namespace load_user
} // namespace users
