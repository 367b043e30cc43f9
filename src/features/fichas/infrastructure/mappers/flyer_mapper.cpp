/*
 * Turns portal JSON into flyers; the list version maps elements in order and returns nothing
 * partial if one of them throws.
 */
#include "flyer_mapper.h"

#include "features/shared/infrastructure/portal/json_read.h"

Flyer FlyerMapper::flyerJsonToEntity(const nlohmann::json &json)
{
    return Flyer{json_read::requireString(json, "nombre"), json_read::requireString(json, "preview")};
}

QList<Flyer> FlyerMapper::flyersFromJsonList(const nlohmann::json &json)
{
    QList<Flyer> flyers;
    for (const auto &element : json_read::requireArray(json))
        flyers.append(flyerJsonToEntity(element));
    return flyers;
}
