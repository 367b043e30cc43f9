// Sign-in and the administration of portal users.
#include "http_support.h"
#include "text.h"

#include <charconv>

namespace tezo::demo {

namespace {

using nlohmann::json;

// Shared by the list, single-user and update answers. The password is not among the members and
// must stay out, since these objects are sent to the client.
json userJson(const Account &u)
{
    return {{"id", u.id},           {"email", u.email},       {"nombre", u.nombre}, {"fecha_alta", u.fechaAlta},
            {"fecha_mod", u.fechaMod}, {"role", u.role},      {"rfc", u.rfc}};
}

// Takes a whole text as a positive id. "12a", "0", "-3" and a value beyond 64 bits give nullopt,
// which the routes turn into a 400 before the store is asked.
std::optional<std::int64_t> parseId(const std::string &text)
{
    std::int64_t id = 0;
    const auto *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    if (text.empty() || ec != std::errc() || ptr != end || id <= 0)
        return std::nullopt;
    return id;
}

// The text of a form field sent as multipart or url-encoded.
std::optional<std::string> formField(const httplib::Request &req, const std::string &name)
{
    // The multipart part wins when both forms carry the name. A field sent empty gives "", which
    // differs from the nullopt for one not sent at all.
    if (req.has_file(name))
        return req.get_file_value(name).content;
    if (req.has_param(name))
        return req.get_param_value(name);
    return std::nullopt;
}

// Reads the body as a JSON object with the given text members; answers 400 itself.
std::optional<std::map<std::string, std::string>> textMembers(Call &call, std::initializer_list<const char *> keys)
{
    // The false argument turns exceptions off, so broken JSON comes back as a discarded value to
    // test for.
    const auto body = json::parse(call.req.body, nullptr, false);
    if (body.is_discarded()) {
        sendError(call.res, 400, "El cuerpo no es un JSON valido");
        return std::nullopt;
    }
    if (!body.is_object()) {
        sendError(call.res, 400, "Se esperaba un objeto JSON");
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    // The first missing or non-text member ends the reading with its own 400; null and numbers
    // count as non-text. Members outside keys are ignored, so clients may send more.
    for (const char *key : keys) {
        const auto it = body.find(key);
        if (it == body.end() || !it->is_string()) {
            sendError(call.res, 400, std::string("El campo '") + key + "' es obligatorio y debe ser texto");
            return std::nullopt;
        }
        values[key] = it->get<std::string>();
    }
    return values;
}

// Answers 400 for the first value that the portal cannot take.
bool validUser(Call &call, const std::map<std::string, std::string> &v)
{
    // at() throws for an absent key, so the map must come from a textMembers call that asked for
    // usuario, nombre, password and role. rfc is not checked here because the update route does
    // not ask for it.
    for (const char *key : {"usuario", "nombre"}) {
        // Trimmed for the test only: a value of spaces is refused, while an accepted one goes on
        // as it was sent.
        if (trim(v.at(key)).empty()) {
            sendError(call.res, 400, std::string("El campo '") + key + "' no puede estar vacio");
            return false;
        }
    }
    // Not trimmed, since spaces can be part of a password.
    if (v.at("password").empty()) {
        sendError(call.res, 400, "El campo 'password' no puede estar vacio");
        return false;
    }
    // isStaff compares against two of these strings, so a new profile has to be considered in both
    // places. The match is case-sensitive: "Admin" is refused.
    const auto &role = v.at("role");
    if (role != "admin" && role != "interno" && role != "user") {
        sendError(call.res, 400, "El perfil debe ser admin, interno o user");
        return false;
    }
    return true;
}

} // namespace

// Builds the table of sign-in and user routes. The handlers keep a reference to store, so it must
// outlive the returned routes.
std::vector<Route> userRoutes(PortalStore &store)
{
    std::vector<Route> routes;

    routes.push_back({"POST", "/login/vendrales", Access::Public, [&store](Call &call) {
                          const auto username = formField(call.req, "username");
                          const auto password = formField(call.req, "password");
                          if (!username || !password) {
                              sendError(call.res, 400, "Faltan los campos username y password");
                              return;
                          }
                          // An unknown user and a wrong password share one 401, so the answer does
                          // not tell which it was.
                          const auto account = store.authenticate(*username, *password);
                          if (!account) {
                              sendError(call.res, 401, "Usuario o contraseña incorrectos");
                              return;
                          }
                          // openSession runs while the answer is built, so a session is opened
                          // only after authenticate has succeeded. The id is called idUsuario here
                          // and id in userJson.
                          json answer = {{"idUsuario", account->id},       {"email", account->email},
                                         {"nombre", account->nombre},      {"fecha_alta", account->fechaAlta},
                                         {"fecha_mod", account->fechaMod}, {"role", account->role},
                                         {"token", store.openSession(account->id)},
                                         {"razon", account->razon},        {"rfc", account->rfc}};
                          sendJson(call.res, 200, answer);
                      }});

    routes.push_back({"GET", "/users/get_all_users_portal", Access::Staff, [&store](Call &call) {
                          json list = json::array();
                          for (const auto &u : store.users())
                              list.push_back(userJson(u));
                          sendJson(call.res, 200, list);
                      }});

    routes.push_back({"GET", "/users/get_user_portal/{}", Access::Staff, [&store](Call &call) {
                          const auto id = parseId(call.params[0]);
                          if (!id) {
                              sendError(call.res, 400, "El id debe ser un numero entero positivo");
                              return;
                          }
                          const auto user = store.user(*id);
                          if (!user) {
                              sendError(call.res, 404, "Usuario no encontrado");
                              return;
                          }
                          sendJson(call.res, 200, userJson(*user));
                      }});

    routes.push_back({"POST", "/users/insert_user_portal", Access::Staff, [&store](Call &call) {
                          // The helpers have already written the 400 when they fail, so the
                          // handler just returns. v is tested first because validUser needs the
                          // map.
                          const auto v = textMembers(call, {"usuario", "password", "nombre", "role", "rfc"});
                          if (!v || !validUser(call, *v))
                              return;
                          if (trim(v->at("rfc")).empty()) {
                              sendError(call.res, 400, "El campo 'rfc' no puede estar vacio");
                              return;
                          }
                          const auto now = isoNow();
                          // The initialiser is positional, so its order must follow Account's
                          // declaration. nombre fills two places, and a single isoNow reading
                          // gives the last two fields the same time.
                          Account account{0,           v->at("usuario"), v->at("nombre"), v->at("role"),
                                          v->at("rfc"), v->at("nombre"), v->at("password"), now, now};
                          // Exists is the one result handled apart; others are answered as
                          // created.
                          if (store.addUser(account) == PortalStore::Change::Exists) {
                              sendError(call.res, 400, "Ya existe un usuario con ese correo");
                              return;
                          }
                          sendJson(call.res, 200, {{"message", "Usuario creado"}});
                      }});

    // usuario picks the account here, as no id is taken. The answer carries the record that
    // updateUser returned, not the values sent.
    routes.push_back({"PUT", "/users/update_portal", Access::Staff, [&store](Call &call) {
                          const auto v = textMembers(call, {"usuario", "password", "nombre", "role"});
                          if (!v || !validUser(call, *v))
                              return;
                          const auto updated =
                              store.updateUser(v->at("usuario"), v->at("password"), v->at("nombre"), v->at("role"));
                          if (!updated) {
                              sendError(call.res, 404, "Usuario no encontrado");
                              return;
                          }
                          sendJson(call.res, 200, userJson(*updated));
                      }});

    routes.push_back({"DELETE", "/users/delete_portal/{}", Access::Staff, [&store](Call &call) {
                          const auto id = parseId(call.params[0]);
                          if (!id) {
                              sendError(call.res, 400, "El id debe ser un numero entero positivo");
                              return;
                          }
                          // The caller's own id goes along so that the store can answer Self when
                          // someone tries to delete the account in use. Results other than Missing
                          // and Self count as removed.
                          switch (store.removeUser(*id, call.user->id)) {
                          case PortalStore::Change::Missing:
                              sendError(call.res, 404, "Usuario no encontrado");
                              return;
                          case PortalStore::Change::Self:
                              sendError(call.res, 400, "No puedes eliminar tu propio usuario");
                              return;
                          default:
                              sendJson(call.res, 200, {{"message", "Usuario eliminado"}});
                          }
                      }});

    return routes;
}

} // namespace tezo::demo
