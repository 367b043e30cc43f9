#pragma once

#include <exception>

// Turn a caught failure into what a datasource raises. Each rethrows; none returns.
namespace failure_mapping {

// Sign-in: 401 gives the "detail" or "Credenciales Incorrectas"; a broken exchange
// "Revisa tu conexion a la red"; everything else is a plain failure.
[[noreturn]] void signIn(std::exception_ptr failure);

// Requests that change data: 401 and 400 give the "detail" or their fixed texts; a broken
// exchange "Revisa tu conexion a la red"; everything else is a plain failure.
[[noreturn]] void change(std::exception_ptr failure);

} // namespace failure_mapping
