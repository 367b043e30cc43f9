#pragma once

#include "features/auth/domain/entitites/user.h"

#include <nlohmann/json.hpp>

namespace auth {

class UserMapper {
public:
    // Checks every member of the sign-in answer in order; the first missing or mistyped one fails.
    static User userJsonToEntity(const nlohmann::json &json);
};

} // namespace auth
