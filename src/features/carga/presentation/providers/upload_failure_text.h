#pragma once

#include <QString>

#include <exception>

namespace carga {

// What follows "Error al subir archivos: ": short and readable, never a raw answer body.
QString uploadFailureText(std::exception_ptr failure);

} // namespace carga
