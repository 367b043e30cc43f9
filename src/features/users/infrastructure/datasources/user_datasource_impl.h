/*
 * Declares the portal-backed UserDatasource, which shares one HTTP client among its calls. The
 * methods are coroutines that hold only a pointer to this object, so it must outlive the tasks
 * they return.
 */
#pragma once

#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/users/domain/datasources/user_datasource.h"

namespace users {

class UserDatasourceImpl : public UserDatasource {
public:
    explicit UserDatasourceImpl(QString portalBaseUrl) : m_client(std::move(portalBaseUrl)) {}

    QCoro::Task<QList<User>> getUsers(QString token) override;
    QCoro::Task<> deleteUser(QString token, qint64 id) override;
    QCoro::Task<> crateUser(UserBody body, QString token) override;
    QCoro::Task<User> getUser(QString token, qint64 id) override;
    QCoro::Task<User> updateUser(UserBody body, QString token) override;

private:
    PortalClient m_client;
};

} // namespace users
