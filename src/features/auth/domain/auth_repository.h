/*
 * Interface AuthNotifier signs in through, independent of the implementation behind it.
 */
#pragma once

#include "entitites/user.h"

#include <QCoroTask>

namespace auth {

class AuthRepository {
public:
    virtual ~AuthRepository() = default;
    virtual QCoro::Task<User> login(QString email, QString password) = 0;
};

} // namespace auth
