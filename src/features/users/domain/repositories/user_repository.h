/*
 * The abstract access to portal users that callers can hold without knowing about HTTP or JSON. It
 * has the same calls as UserDatasource, so a signature changed in one must be changed in the
 * other.
 */
#pragma once

#include "features/users/domain/datasources/user_datasource.h"

namespace users {

class UserRepository {
public:
    virtual ~UserRepository() = default;
    virtual QCoro::Task<QList<User>> getUsers(QString token) = 0;
    virtual QCoro::Task<> deleteUser(QString token, qint64 id) = 0;
    virtual QCoro::Task<> crateUser(UserBody body, QString token) = 0;
    virtual QCoro::Task<User> getUser(QString token, qint64 id) = 0;
    virtual QCoro::Task<User> updateUser(UserBody body, QString token) = 0;
};

} // namespace users
