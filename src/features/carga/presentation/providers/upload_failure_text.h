#pragma once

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

// What an upload page says when its transfer is stopped.
inline QString cargaCancelada()
{
    return QStringLiteral("Carga cancelada");
}

} // namespace carga
