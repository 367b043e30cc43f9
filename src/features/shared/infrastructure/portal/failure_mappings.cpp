#include "failure_mappings.h"

#include "json_read.h"
#include "portal_errors.h"

#include <optional>

namespace failure_mapping {

namespace {

// The server's "detail", the fallback when the object lacks it, or a plain failure.
[[noreturn]] void raiseDetail(const HttpFailure &f, const char *fallback, bool emptyIsMissing)
{
    const auto *body = std::get_if<nlohmann::json>(&f.body());
    if (!body || !body->is_object())
        throw PlainFailure("the error answer is not a JSON object");
    auto it = body->find("detail");
    if (it == body->end() || it->is_null())
        throw CustomError(QString::fromUtf8(fallback));
    if (!it->is_string())
        throw PlainFailure("the error detail is not a text");
    if (emptyIsMissing && it->get_ref<const std::string &>().empty())
        throw CustomError(QString::fromUtf8(fallback));
    throw CustomError(json_read::toQString(it->get<std::string>()));
}

struct Rule {
    int status;
    const char *fallback;
    // An empty "detail" would say nothing where something must be said.
    bool emptyIsMissing = false;
};

[[noreturn]] void map(std::exception_ptr failure, std::initializer_list<Rule> rules)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure &f) {
        if (f.kind() == HttpFailure::Kind::BadResponse)
            for (const Rule &r : rules)
                if (f.status() == r.status)
                    raiseDetail(f, r.fallback, r.emptyIsMissing);
        if (f.kind() == HttpFailure::Kind::Other)
            throw CustomError(QStringLiteral("Revisa tu conexion a la red"));
        throw PlainFailure(f.what());
    } catch (const PlainFailure &) {
        throw;
    } catch (const TransferCancelled &) {
        // Stopped on purpose (a cancel, a sign-out): not a failure of the portal's.
        throw;
    } catch (const std::exception &e) {
        throw PlainFailure(e.what());
    } catch (...) {
        throw PlainFailure("unknown failure");
    }
}

} // namespace

void signIn(std::exception_ptr failure)
{
    map(failure, {{401, "Credenciales Incorrectas", true}});
}

void change(std::exception_ptr failure)
{
    map(failure, {{401, "No estas autenticado reincia sesion"}, {400, "Bad Request contacta al administrador"}});
}

} // namespace failure_mapping
