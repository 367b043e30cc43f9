/*
 * Signs in by posting the credentials as a form to the portal and mapping the JSON answer to a
 * User.
 */
#include "auth_datasource_impl.h"

#include "features/auth/infrastructure/mappers/user_mapper.h"
#include "features/shared/infrastructure/portal/failure_mappings.h"
#include "features/shared/infrastructure/portal/json_read.h"

namespace auth {

QCoro::Task<User> AuthDatasourceImpl::login(QString email, QString password)
{
    // Carries the exception out of the handler, so signIn receives it after the catch block has
    // ended.
    std::exception_ptr failure;
    try {
        QList<QPair<QString, QString>> fields;
        fields.append({QString::fromLatin1("username"), email});
        fields.append({QString::fromLatin1("password"), password});
        const PortalAnswer answer = co_await m_client.postForm(QString::fromLatin1("/login/vendrales"), fields);
        // Parsing and mapping stay inside the try, so their failures take the same path.
        co_return UserMapper::userJsonToEntity(json_read::requireJson(answer.body));
    } catch (...) {
        failure = std::current_exception();
    }
    failure_mapping::signIn(failure);
}

} // namespace auth
