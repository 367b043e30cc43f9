/*
 * Turns the portal's invoice objects into Factura values, whose fields have different names from
 * the JSON members.
 */
#include "factura_mapper.h"

#include "features/shared/infrastructure/portal/json_read.h"

Factura FacturaMapper::facturaJsontoEntity(const nlohmann::json &json)
{
    using namespace json_read;
    Factura factura;
    factura.clave = requireString(json, "cve_factu");
    factura.numero = requireString(json, "no_fac");
    factura.fecha = requireString(json, "falta_fac");
    // A total of 100.0 or 1e2 is accepted, while a plain 100 fails the invoice.
    factura.total = requireFloat(json, "total_fac");
    factura.status = requireString(json, "status_fac");
    return factura;
}

QList<Factura> FacturaMapper::facturasFromJsonList(const nlohmann::json &json)
{
    const auto &array = json_read::requireArray(json);
    QList<Factura> facturas;
    // The array's size is known up front, so the list need not regrow while filling.
    facturas.reserve(qsizetype(array.size()));
    for (const auto &element : array)
        facturas.append(facturaJsontoEntity(element));
    return facturas;
}
