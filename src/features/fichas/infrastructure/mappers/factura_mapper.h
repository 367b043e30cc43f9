#pragma once

#include "features/fichas/domain/entities/factura.h"

#include <nlohmann/json.hpp>

#include <QList>

class FacturaMapper {
public:
    // Four texts and a total written with a fraction or an exponent; a JSON integer,
    // null or a missing member fails the mapping.
    static Factura facturaJsontoEntity(const nlohmann::json &json);
    // A JSON array of invoices, in order; one bad element fails the whole list.
    static QList<Factura> facturasFromJsonList(const nlohmann::json &json);
};
