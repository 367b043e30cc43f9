/*
 * Passes sign-in on to a datasource it owns; login is no coroutine itself but returns the
 * datasource's task.
 */
#pragma once

#include "features/auth/domain/auth_repository.h"
#include "features/auth/infrastructure/datasources/auth_datasource_impl.h"

#include <memory>

namespace auth {

class AuthRepositoryImpl : public AuthRepository {
public:
    explicit AuthRepositoryImpl(QString portalBaseUrl)
        : m_datasource(std::make_unique<AuthDatasourceImpl>(std::move(portalBaseUrl)))
    {
    }
    QCoro::Task<User> login(QString email, QString password) override
    {
        return m_datasource->login(std::move(email), std::move(password));
    }

private:
    // Held by interface type; its virtual destructor makes deletion correct.
    std::unique_ptr<AuthDatasource> m_datasource;
};

} // namespace auth
