#pragma once

#include "features/shared/domain/batch_outcome.h"

#include <QCoroTask>
#include <QString>

// What a documents page says after a download; one of the two texts is always "".
struct DownloadMessages {
    QString errorMessage;
    QString successMessage;
};

// Waits for one download and words its ending: saved, not saved (dialog closed, request or write
// failed), or stopped.
QCoro::Task<DownloadMessages> downloadMessages(QCoro::Task<bool> download);

// After several files in one step: "24 archivos guardados", or "22 archivos guardados, 2 con
// error"; a closed folder dialog and a stop are told as for one file.
DownloadMessages batchMessages(const BatchOutcome &outcome, qsizetype failed);

// "24 archivos guardados", "22 archivos guardados, 2 con error".
QString batchSummary(int saved, qsizetype failed);

// What a page says when its download is stopped.
inline QString descargaCancelada()
{
    return QStringLiteral("Descarga cancelada");
}
