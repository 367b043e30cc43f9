#pragma once

#include "features/fichas/domain/entities/doc.h"

#include <nlohmann/json.hpp>

#include <QList>

class FichaMapper {
public:
    // "nombre" and "preview" must both be texts; anything else fails the mapping.
    static Ficha fichaJsontoEntity(const nlohmann::json &json);
    // A JSON array of sheets, in order; one bad element fails the whole list.
    static QList<Ficha> fichasFromJsonList(const nlohmann::json &json);
};
