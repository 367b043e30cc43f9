#include "upload_failure_text.h"

#include "features/shared/infrastructure/portal/portal_errors.h"

namespace carga {

QString uploadFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure &f) {
        return f.describe();
    } catch (const CustomError &e) {
        return e.message();
    } catch (const PlainFailure &) {
        // Outside the exchange, an upload fails only when the chosen file cannot be read.
        return QStringLiteral("no se pudo leer el archivo");
    } catch (...) {
        return QStringLiteral("falla inesperada");
    }
}

} // namespace carga
