/*
 * Binds the repository interface to the portal datasource, built once from the base URL.
 */
#pragma once

#include "features/users/domain/repositories/user_repository.h"
#include "features/users/infrastructure/datasources/user_datasource_impl.h"

#include <memory>

namespace users {

// Forwards every call unchanged to the datasource it owns, with its own HTTP client.
class UserRepositoryImpl : public UserRepository {
public:
    explicit UserRepositoryImpl(QString portalBaseUrl)
        : m_datasource(std::make_unique<UserDatasourceImpl>(std::move(portalBaseUrl)))
    {
    }
    // Not a coroutine: it returns the datasource's task directly, adding no frame of its own.
    // Moving the token is fine because the datasource's coroutine takes it by value and keeps it.
    QCoro::Task<QList<User>> getUsers(QString token) override { return m_datasource->getUsers(std::move(token)); }
    QCoro::Task<> deleteUser(QString token, qint64 id) override { return m_datasource->deleteUser(std::move(token), id); }
    QCoro::Task<> crateUser(UserBody body, QString token) override
    {
        return m_datasource->crateUser(std::move(body), std::move(token));
    }
    QCoro::Task<User> getUser(QString token, qint64 id) override { return m_datasource->getUser(std::move(token), id); }
    QCoro::Task<User> updateUser(UserBody body, QString token) override
    {
        return m_datasource->updateUser(std::move(body), std::move(token));
    }

private:
    // Held through the interface, so only the constructor names the concrete type. Tasks in
    // progress still use this datasource, so the repository must stay alive until they finish.
    std::unique_ptr<UserDatasource> m_datasource;
};

} // namespace users
