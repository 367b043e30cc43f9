/*
 * Provides the repository that the users list and the load-user holder share, built with the
 * portal's base URL and handed out as the UserRepository interface.
 */
#include "users_repository_provider.h"

#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/users/infrastructure/repositories/user_repository_impl.h"

namespace users {

const Provider<UserRepository> usersRepositoryProvider =
    Provider<UserRepository>::kept(QStringLiteral("usersRepositoryProvider"), [](Ref &ref) -> std::shared_ptr<UserRepository> {
        return std::make_shared<UserRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl);
    });

} // namespace users
