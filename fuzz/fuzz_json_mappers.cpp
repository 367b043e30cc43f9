// Any JSON through every mapper and both failure mappings: a value or a declared failure,
// never a crash, and never a user text that is not the server's own "detail" or a fixed text.
#include "features/auth/infrastructure/mappers/user_mapper.h"
#include "features/fichas/infrastructure/mappers/doc_mapper.h"
#include "features/fichas/infrastructure/mappers/factura_mapper.h"
#include "features/fichas/infrastructure/mappers/flyer_mapper.h"
#include "features/fichas/infrastructure/mappers/image_mapper.h"
#include "features/shared/infrastructure/portal/failure_mappings.h"
#include "features/shared/infrastructure/portal/json_read.h"
#include "features/users/infrastructure/mappers/user_mapper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A json_read::ReadError counts as a proper refusal; an exception of another type leaves the fuzz
// entry point uncaught and ends the run as a crash.
template <class F>
static void expectReadOrFail(F &&f)
{
    try {
        f();
    } catch (const json_read::ReadError &) {
    }
}

// Hands the body over as an HttpFailure inside an exception_ptr, the form both mappings take, and
// judges the outcome by type. A CustomError has its message checked, a PlainFailure passes
// whatever its text, and another exception type escapes and stops the run.
static void checkMapping(void (*map)(std::exception_ptr), const nlohmann::json &body, int status)
{
    try {
        map(std::make_exception_ptr(HttpFailure(HttpFailure::Kind::BadResponse, status, body, "fuzz")));
    } catch (const CustomError &e) {
        const auto it = body.is_object() ? body.find("detail") : body.end();
        // The iterator is read only once it is known to point at an entry. With {"detail":"x"} the
        // message "x" passes; with {"detail":5} only one of the fixed texts does.
        const bool fromServer = body.is_object() && it != body.end() && it->is_string()
                                && e.message() == json_read::toQString(it->get<std::string>());
        const bool fixed = e.message() == QLatin1String("Credenciales Incorrectas")
                           || e.message() == QLatin1String("No estas autenticado reincia sesion")
                           || e.message() == QLatin1String("Bad Request contacta al administrador");
        if (!fromServer && !fixed)
            abort();
    } catch (const PlainFailure &) {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // With exceptions turned off, malformed or empty input comes back as a discarded value, so
    // only well-formed JSON reaches the mappers.
    const auto json = nlohmann::json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    expectReadOrFail([&] { auth::UserMapper::userJsonToEntity(json); });
    expectReadOrFail([&] { users::UsersMapper::userJsonToEntity(json); });
    expectReadOrFail([&] { FichaMapper::fichasFromJsonList(json); });
    expectReadOrFail([&] { ImagenMapper::imagenesFromJsonList(json); });
    expectReadOrFail([&] { FlyerMapper::flyersFromJsonList(json); });
    expectReadOrFail([&] { FacturaMapper::facturasFromJsonList(json); });
    // The comma keeps both calls inside the loop, giving six checks per input.
    for (int status : {400, 401, 500})
        checkMapping(failure_mapping::signIn, json, status), checkMapping(failure_mapping::change, json, status);
    return 0;
}
