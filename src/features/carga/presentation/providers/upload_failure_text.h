#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace carga {

// What follows "Error al subir archivos: ": short and readable, never a raw answer body.
QString uploadFailureText(std::exception_ptr failure);

// The zip among what was dropped on an upload page: exactly one local file ending in ".zip".
std::optional<QString> droppedZip(const QList<QUrl> &urls);

// What an upload page says of one upload; one of the two texts is always "".
struct UploadMessages {
    QString successMessage;
    QString errorMessage;
};
// Waits for the upload and words its ending: uploaded, nothing uploaded, stopped, or failed.
QCoro::Task<UploadMessages> uploadMessages(QCoro::Task<bool> upload);

} // namespace carga
