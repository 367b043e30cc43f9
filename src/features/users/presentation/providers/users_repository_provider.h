#pragma once

#include "core/registry/registry.h"
#include "features/users/domain/repositories/user_repository.h"

namespace users {

// The one repository, and HTTP client, that the users list and the edit page share.
extern const Provider<UserRepository> usersRepositoryProvider;

} // namespace users
