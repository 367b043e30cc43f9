#include "user_mapper.h"

#include "features/shared/infrastructure/portal/json_read.h"

namespace auth {

User UserMapper::userJsonToEntity(const nlohmann::json &json)
{
    using namespace json_read;
    requireObject(json);
    requireInteger(json, "idUsuario");
    requireString(json, "email");
    requireString(json, "nombre");
    requireString(json, "fecha_alta");
    requireString(json, "fecha_mod");
    User user;
    user.role = requireString(json, "role");
    // It goes out in every request's header: a line break in it would start a header of its own.
    user.token = requireHeaderText(json, "token");
    user.razon = requireString(json, "razon");
    user.rfc = requireString(json, "rfc");
    return user;
}

} // namespace auth
