#include "upload_failure_text.h"

#include <QFileInfo>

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

namespace {

// The portal took the upload and said so, but what it said could not be read: the zip is
// probably stored, and sending it again is not what to suggest.
const QString kAnsweredButUnreadable =
    QStringLiteral("el portal respondió, pero su respuesta no se pudo leer; revisa si el archivo ya se subió");

bool answeredButUnreadable(std::exception_ptr failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const HttpFailure &f) {
        return f.kind() == HttpFailure::Kind::Other && f.status() >= 200 && f.status() <= 299;
    } catch (...) {
    }
    return false;
}

} // namespace

QCoro::Task<UploadMessages> uploadMessages(QCoro::Task<bool> upload)
{
    bool uploaded = false;
    std::exception_ptr failure;
    try {
        uploaded = co_await std::move(upload);
    } catch (const TransferCancelled &) {
        co_return UploadMessages{QString(), QStringLiteral("Carga cancelada")};
    } catch (...) {
        failure = std::current_exception();
    }
    if (answeredButUnreadable(failure))
        co_return UploadMessages{QString(), QStringLiteral("Error al subir archivos: ") + kAnsweredButUnreadable};
    if (failure)
        co_return UploadMessages{QString(), QStringLiteral("Error al subir archivos: ") + uploadFailureText(failure)};
    if (uploaded)
        co_return UploadMessages{QStringLiteral("Archivos Cargados"), QString()};
    co_return UploadMessages{QString(), QStringLiteral("No se cargo ningun archivo")};
}

std::optional<QString> droppedZip(const QList<QUrl> &urls)
{
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return std::nullopt;
    const QFileInfo file(urls.constFirst().toLocalFile());
    if (!file.isFile() || file.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return file.absoluteFilePath();
}

} // namespace carga
