/*
 * Creates a user through the repository and publishes the outcome as a message for the screen.
 * createUser reads the stored token, sends the fields and then replaces the state, on success
 * directly and on failure through error(). The caller also gets a bool, and exceptions from the
 * request do not reach it. The provider at the end builds the notifier with its own repository and
 * the key-value storage.
 */
#include "create_user_provider.h"

#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/users/infrastructure/errors/users_errors.h"
#include "features/users/infrastructure/repositories/user_repository_impl.h"

namespace users {
namespace create_user {

// Members left unset keep their old value, while an engaged empty string overwrites it:
// {.errorMessage = QString()} clears the error and leaves successMessage alone.
UserState UserState::copyWith(Changes c) const
{
    UserState s = *this;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    if (c.successMessage)
        s.successMessage = *c.successMessage;
    return s;
}

UserNotifier::UserNotifier(std::shared_ptr<UserRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<UserState>(UserState{}), m_repository(std::move(repository)), m_storage(std::move(storage))
{
}

QCoro::Task<bool> UserNotifier::createUser(QString usuario, QString password, QString nombre, QString role, QString rfc)
{
    // Held in the coroutine frame because the code after the await still uses this object.
    auto self = keepAlive(this);
    std::optional<QString> failure;
    try {
        // A missing token becomes an empty string, and the request is made all the same.
        const QString token = m_storage->getValue<QString>(QString::fromLatin1("token")).value_or(QString());
        UserBody body;
        body.append({QString::fromLatin1("usuario"), usuario});
        body.append({QString::fromLatin1("password"), password});
        body.append({QString::fromLatin1("nombre"), nombre});
        body.append({QString::fromLatin1("role"), role});
        body.append({QString::fromLatin1("rfc"), rfc});
        co_await m_repository->crateUser(body, token);
        // Published before the return, so an awaiting caller finds the message already in the
        // state. The same step clears the error of an earlier attempt.
        setState(state().copyWith({.errorMessage = QString(), .successMessage = QString::fromLatin1("Usuario Guardado")}));
        co_return true;
    } catch (const CustomError &e) {
        // An empty text would read as a success to whoever shows it.
        if (!e.message().isEmpty())
            failure = e.message();
    } catch (...) {
    }
    // failure is still unset after a CustomError without text or any other exception, and both
    // then show this general message.
    error(failure.value_or(QString::fromLatin1("Error no controlado contacta al administrador")));
    co_return false;
}

void UserNotifier::error(QString message)
{
    setState(state().copyWith({.errorMessage = std::move(message)}));
}

const Provider<UserNotifier> userProvider =
    Provider<UserNotifier>::kept(QStringLiteral("create_user.userProvider"), [](Ref &ref) {
        auto repository = std::make_shared<UserRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl);
        return std::make_shared<UserNotifier>(std::move(repository), makeKeyValueStorage(ref));
    });

} // namespace create_user
} // namespace users
