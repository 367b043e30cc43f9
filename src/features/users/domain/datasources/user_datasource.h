#pragma once

#include "features/users/domain/entities/user.h"

#include <QCoroTask>
#include <QList>
#include <QPair>

namespace users {

// A request body: text members in the order they are written.
using UserBody = QList<QPair<QString, QString>>;

class UserDatasource {
public:
    virtual ~UserDatasource() = default;
    virtual QCoro::Task<QList<User>> getUsers(QString token) = 0;
    virtual QCoro::Task<> deleteUser(QString token, qint64 id) = 0;
    virtual QCoro::Task<> crateUser(UserBody body, QString token) = 0;
    virtual QCoro::Task<User> getUser(QString token, qint64 id) = 0;
    virtual QCoro::Task<User> updateUser(UserBody body, QString token) = 0;
};

} // namespace users
