/*
 * Reads images from JSON; the list form sends each array element through the single form, so one
 * rule decides what a readable image is.
 */
#include "image_mapper.h"

#include "features/shared/infrastructure/portal/json_read.h"

Imagen ImagenMapper::imagenJsontoEntity(const nlohmann::json &json)
{
    return Imagen{json_read::requireString(json, "nombre"), json_read::requireString(json, "preview")};
}

QList<Imagen> ImagenMapper::imagenesFromJsonList(const nlohmann::json &json)
{
    QList<Imagen> imagenes;
    for (const auto &element : json_read::requireArray(json))
        imagenes.append(imagenJsontoEntity(element));
    return imagenes;
}
