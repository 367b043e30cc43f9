/*
 * Interface for an awaited sign-in; by-value strings survive the coroutine's suspensions.
 */
#pragma once

#include "entitites/user.h"

#include <QCoroTask>

namespace auth {

class AuthDatasource {
public:
    virtual ~AuthDatasource() = default;
    virtual QCoro::Task<User> login(QString email, QString password) = 0;
};

} // namespace auth
