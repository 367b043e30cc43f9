/*
 * Turns portal JSON into sheets; the list version runs the single mapper on each element, so its
 * first throw ends the whole list.
 */
#include "doc_mapper.h"

#include "features/shared/infrastructure/portal/json_read.h"

Ficha FichaMapper::fichaJsontoEntity(const nlohmann::json &json)
{
    return Ficha{json_read::requireString(json, "nombre"), json_read::requireString(json, "preview")};
}

QList<Ficha> FichaMapper::fichasFromJsonList(const nlohmann::json &json)
{
    QList<Ficha> fichas;
    for (const auto &element : json_read::requireArray(json))
        fichas.append(fichaJsontoEntity(element));
    return fichas;
}
