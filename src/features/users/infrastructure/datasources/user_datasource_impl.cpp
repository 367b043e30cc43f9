/*
 * Carries out the user operations against the portal over HTTP, turning bodies into JSON and
 * answers into User values. Reads let their failures pass through as raised, while the three
 * writes catch theirs and hand them to failure_mapping::change. Tokens and bodies are taken by
 * value, so they live in the coroutine frame while a request is pending.
 */
#include "user_datasource_impl.h"

#include "features/shared/infrastructure/portal/failure_mappings.h"
#include "features/shared/infrastructure/portal/json_read.h"
#include "features/users/infrastructure/errors/users_errors.h"
#include "features/users/infrastructure/mappers/user_mapper.h"

namespace users {

namespace {

// In the order the body lists them: a server may read the members in order.
nlohmann::ordered_json toJson(const UserBody &body)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Each value is written as a JSON string, even one that looks like a number. A repeated key
    // keeps its first position and takes the last value.
    for (const auto &[key, value] : body)
        json[key.toStdString()] = value.toStdString();
    return json;
}

QString idPath(const char *prefix, qint64 id)
{
    // Nothing is inserted between the two parts, so the prefix must bring its own trailing slash.
    return QString::fromLatin1(prefix) + PortalClient::pathSegment(QString::number(id));
}

QList<User> usersOf(const Decoded &body)
{
    QList<User> result;
    // An empty answer is an empty list.
    if (std::holds_alternative<std::monostate>(body))
        return result;
    // One element that fails to map fails the whole call; a partly filled list is never returned.
    for (const auto &element : json_read::requireArray(json_read::requireJson(body)))
        result.append(UsersMapper::userJsonToEntity(element));
    return result;
}

} // namespace

QCoro::Task<QList<User>> UserDatasourceImpl::getUsers(QString token)
{
    const QString path = QString::fromLatin1("/users/get_all_users_portal");
    const PortalAnswer answer = co_await m_client.get(path, token, Expect::List);
    co_return usersOf(answer.body);
}

QCoro::Task<> UserDatasourceImpl::deleteUser(QString token, qint64 id)
{
    // The exception is carried out of the handler, so the catch block has ended before the mapping
    // runs.
    std::exception_ptr failure;
    try {
        const QString path = idPath("/users/delete_portal/", id);
        co_await m_client.deleteResource(path, token);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    failure_mapping::change(failure);
}

QCoro::Task<> UserDatasourceImpl::crateUser(UserBody body, QString token)
{
    std::exception_ptr failure;
    try {
        const QString path = QString::fromLatin1("/users/insert_user_portal");
        co_await m_client.sendJson(QByteArray("POST"), path, token, toJson(body));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    failure_mapping::change(failure);
}

QCoro::Task<User> UserDatasourceImpl::getUser(QString token, qint64 id)
{
    const QString path = idPath("/users/get_user_portal/", id);
    const PortalAnswer answer = co_await m_client.get(path, token);
    co_return UsersMapper::userJsonToEntity(json_read::requireJson(answer.body));
}

QCoro::Task<User> UserDatasourceImpl::updateUser(UserBody body, QString token)
{
    std::exception_ptr failure;
    try {
        const QString path = QString::fromLatin1("/users/update_portal");
        const PortalAnswer answer = co_await m_client.sendJson(QByteArray("PUT"), path, token, toJson(body));
        // Reading the answer is inside the try as well, so a malformed reply goes through the same
        // mapping as a failed request, even though the portal may already have applied the update.
        co_return UsersMapper::userJsonToEntity(json_read::requireJson(answer.body));
    } catch (...) {
        failure = std::current_exception();
    }
    // No co_return follows, so this call has to end by throwing: running off the end of a
    // coroutine that owes a User is undefined behaviour.
    failure_mapping::change(failure);
}

} // namespace users
