/*
 * Portal-backed sign-in source that owns its client; a pending login works through that member, so
 * keep the object alive meanwhile.
 */
#pragma once

#include "features/auth/domain/auth_datasource.h"
#include "features/shared/infrastructure/portal/portal_client.h"

namespace auth {

class AuthDatasourceImpl : public AuthDatasource {
public:
    explicit AuthDatasourceImpl(QString portalBaseUrl) : m_client(std::move(portalBaseUrl)) {}
    QCoro::Task<User> login(QString email, QString password) override;

private:
    PortalClient m_client;
};

} // namespace auth
