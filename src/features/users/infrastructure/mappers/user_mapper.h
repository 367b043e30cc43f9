#pragma once

#include "features/users/domain/entities/user.h"

#include <nlohmann/json.hpp>

namespace users {

class UsersMapper {
public:
    // Checks every member in order; the first missing or mistyped one fails. The two dates
    // must be texts but are not kept.
    static User userJsonToEntity(const nlohmann::json &json);
};

} // namespace users
