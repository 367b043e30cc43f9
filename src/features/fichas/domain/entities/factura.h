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

// One file of an invoice to be saved: its XML or its PDF.
struct FacturaArchivo {
    QString month; // "01" to "12"
    QString day;   // "01" to "31"
    QString facturaId;
    bool xml = false;

    QString fileName() const { return facturaId + (xml ? QStringLiteral(".xml") : QStringLiteral(".pdf")); }
    bool operator==(const FacturaArchivo &) const = default;
};
