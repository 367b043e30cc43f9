/*
 * Keeps the users list with its messages and runs the load, delete and update requests against the
 * repository. Results are published as a new state, and each stateChanged also syncs the keyed
 * rows that the table shows. List loads can overlap, so each takes a ticket from m_lists before
 * its request and asks whether it may still be shown before publishing. deleteUser fetches the
 * list again, while updateUser patches the rows it already has.
 */
#include "users_provider.h"

#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/users/infrastructure/errors/users_errors.h"
#include "users_repository_provider.h"

namespace users {

UsersState UsersState::copyWith(Changes c) const
{
    UsersState s = *this;
    if (c.users)
        s.users = *c.users;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    if (c.successMessage)
        s.successMessage = *c.successMessage;
    return s;
}

// idText repeats the id as decimal text because a QML number is a double and cannot hold every
// qint64: 9007199254740993 would become 9007199254740992.
QList<QVariantMap> UsersState::rowMaps() const
{
    QList<QVariantMap> rows;
    rows.reserve(users.size());
    for (const User &u : users)
        rows.append(QVariantMap{{QStringLiteral("id"), u.id},
                                {QStringLiteral("idText"), QString::number(u.id)},
                                {QStringLiteral("email"), u.email},
                                {QStringLiteral("nombre"), u.nombre},
                                {QStringLiteral("role"), u.role}});
    return rows;
}

// Wraps each map in a QVariant, the element type that the QML property needs.
QVariantList UsersState::usersList() const
{
    QVariantList rows;
    for (const QVariantMap &row : rowMaps())
        rows.append(row);
    return rows;
}

// The rows object has this notifier as its QObject parent, which deletes it. idText is both a
// column and the key that identifies a row.
UsersNotifier::UsersNotifier(std::shared_ptr<UserRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<UsersState>(UsersState{}), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_rows(new KeyedRows({QStringLiteral("idText"), QStringLiteral("email"), QStringLiteral("nombre"), QStringLiteral("role")},
                           QStringLiteral("idText"), this))
{
    // Runs on every state change, including those that only touch a message, and passes the full
    // list each time.
    connect(this, &StateNotifierBase::stateChanged, this, [this] { m_rows->sync(state().rowMaps()); });
}

QString UsersNotifier::token() const
{
    return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
}

QCoro::Task<> UsersNotifier::getUsers()
{
    auto self = keepAlive(this);
    // Taken before the request, so tickets follow the order in which loads start and not the order
    // in which answers arrive.
    const quint64 ticket = m_lists.next();
    const QString tok = token();
    if (tok.isEmpty())
        co_return; // signed out: nothing leaves without a session
    const QList<User> users = co_await m_repository->getUsers(tok);
    // A refused answer is dropped whole: neither the rows nor the messages change.
    if (!m_lists.mayShow(ticket))
        co_return;
    m_lists.shown(ticket);
    // An empty answer clears both messages and leaves users as it was; any other answer replaces
    // users and leaves the messages.
    if (users.isEmpty())
        setState(state().copyWith({.errorMessage = QString(), .successMessage = QString()}));
    else
        setState(state().copyWith({.users = users}));
}

// getUsers lets exceptions out, and loadUsers drops its task, so nobody there could receive one.
// This wrapper ends them.
QCoro::Task<> UsersNotifier::getUsersQuietly()
{
    auto self = keepAlive(this);
    try {
        co_await getUsers();
    } catch (...) {
        // A failed load shows nothing: the table keeps what it showed.
    }
}

QCoro::Task<bool> UsersNotifier::deleteUser(qint64 id)
{
    auto self = keepAlive(this);
    std::optional<QString> failure;
    try {
        const QString tok = token();
        co_await m_repository->deleteUser(tok, id);
        // Taken only after the delete has finished, so this ticket belongs to a list requested
        // after the deletion. The fetch shares the try with the delete, so a failure of either
        // publishes an error and returns false.
        const quint64 ticket = m_lists.next();
        const QList<User> users = co_await m_repository->getUsers(tok);
        // Built from the state as it is after both awaits, so changes published meanwhile are
        // kept. The success text is shown even if the fetched list may not be.
        UsersState next = state().copyWith({.errorMessage = QString(), .successMessage = QString::fromLatin1("Usuario Eliminado")});
        if (m_lists.mayShow(ticket)) {
            m_lists.shown(ticket);
            next = next.copyWith({.users = users});
        }
        setState(next);
        co_return true;
    } catch (const CustomError &e) {
        failure = e.message();
    } catch (...) {
        failure = QString::fromLatin1("Error no controlado contacta al administrador");
    }
    // Both catch branches set failure, so it holds a value here.
    error(*failure);
    co_return false;
}

void UsersNotifier::error(QString message)
{
    setState(state().copyWith({.errorMessage = std::move(message)}));
}

QCoro::Task<bool> UsersNotifier::updateUser(QString usuario, QString password, QString nombre, QString role)
{
    auto self = keepAlive(this);
    try {
        UserBody body;
        body.append({QString::fromLatin1("usuario"), usuario});
        body.append({QString::fromLatin1("password"), password});
        body.append({QString::fromLatin1("nombre"), nombre});
        body.append({QString::fromLatin1("role"), role});
        const User updated = co_await m_repository->updateUser(body, token());
        // Copied after the await, so a list loaded during the request is the one patched. Rows are
        // matched by e-mail; if none matches, the list stays the same and the success text still
        // appears.
        QList<User> users = state().users;
        for (User &u : users)
            if (u.email == updated.email)
                u = updated;
        setState(state().copyWith(
            {.users = users, .errorMessage = QString(), .successMessage = QString::fromLatin1("Usuario Actuailzado")}));
        co_return true;
    } catch (...) {
    }
    // The failure's own text is not shown.
    setState(state().copyWith({.errorMessage = QString::fromLatin1("Error al actualizar usuario")}));
    co_return false;
}

void UsersNotifier::loadUsers()
{
    getUsersQuietly();
}

// Text that is not a whole decimal number within qint64, such as "" or "12a", leaves ok false and
// nothing is sent.
void UsersNotifier::requestDelete(const QString &idText)
{
    bool ok = false;
    const qint64 id = idText.toLongLong(&ok);
    if (ok)
        deleteUser(id);
}

// The load goes through loadUsers, so a failure during it cannot stop the notifier from being
// created.
const Provider<UsersNotifier> usersProvider =
    Provider<UsersNotifier>::autoDispose(QStringLiteral("usersProvider"), [](Ref &ref) {
        auto notifier = std::make_shared<UsersNotifier>(ref.watch(usersRepositoryProvider), makeKeyValueStorage(ref));
        // Creation starts a load; the screen starts another when it is first shown.
        notifier->loadUsers();
        return notifier;
    });

} // namespace users
