/*
 * Builds a User from one JSON object. List elements, single reads and update answers all pass
 * through here, so a member made mandatory is mandatory for each of them.
 */
#include "user_mapper.h"

#include "features/shared/infrastructure/portal/json_read.h"

namespace users {

User UsersMapper::userJsonToEntity(const nlohmann::json &json)
{
    using namespace json_read;
    // Comes first because the member checks below look names up in an object.
    requireObject(json);
    User user;
    user.id = requireInteger(json, "id");
    user.email = requireString(json, "email");
    user.nombre = requireString(json, "nombre");
    requireString(json, "fecha_alta");
    requireString(json, "fecha_mod");
    user.role = requireString(json, "role");
    return user;
}

} // namespace users
