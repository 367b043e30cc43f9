/*
 * Turns the ending of a download into a pair of texts for the page. One file is awaited here, with
 * its exceptions caught; several files arrive as a finished BatchOutcome, whose counts
 * batchSummary puts into words. Both routes share the wording for a stop and for a closed folder
 * dialog.
 */
#include "batch_messages.h"

#include "features/shared/infrastructure/portal/portal_errors.h"

QCoro::Task<DownloadMessages> downloadMessages(QCoro::Task<bool> download)
{
    // Stays false when the task throws, so the swallowed exception ends in the error text below.
    bool saved = false;
    try {
        saved = co_await std::move(download);
    } catch (const TransferCancelled &) {
        co_return DownloadMessages{descargaCancelada(), QString()};
    } catch (...) {
        // A failed request or write is told as a closed folder dialog is.
    }
    if (saved)
        co_return DownloadMessages{QString(), QStringLiteral("Archivo Guardado")};
    co_return DownloadMessages{QStringLiteral("Error al Guardar"), QString()};
}

DownloadMessages batchMessages(const BatchOutcome &outcome, qsizetype failed)
{
    if (!outcome.folderChosen)
        return {QStringLiteral("Error al Guardar"), QString()};
    // Tested before the failures, so a stopped batch reads as stopped whatever its counts are.
    if (outcome.cancelled)
        return {descargaCancelada(), QString()};
    if (failed == 0)
        return {QString(), batchSummary(outcome.saved, 0)};
    return {batchSummary(outcome.saved, failed), QString()};
}

QString batchSummary(int saved, qsizetype failed)
{
    // Only exactly one file takes the singular; zero gives "0 archivos guardados".
    QString text = saved == 1 ? QStringLiteral("1 archivo guardado") : QStringLiteral("%1 archivos guardados").arg(saved);
    if (failed > 0)
        text += QStringLiteral(", %1 con error").arg(failed);
    return text;
}
