#pragma once

#include "features/fichas/domain/entities/flyer.h"

#include <nlohmann/json.hpp>

#include <QList>

class FlyerMapper {
public:
    // Both members must be texts; anything else fails the mapping.
    static Flyer flyerJsonToEntity(const nlohmann::json &json);
    // A JSON array of flyers, in order; one bad element fails the whole list.
    static QList<Flyer> flyersFromJsonList(const nlohmann::json &json);
};
