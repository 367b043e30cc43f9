#pragma once

#include <QString>

// One invoice as the portal sends it; texts are kept exactly as received.
struct Factura {
    QString clave;
    QString numero;
    QString fecha;
    double total = 0.0;
    QString status;

    bool operator==(const Factura &) const = default;
};
