#pragma once

#include "features/fichas/domain/entities/image.h"

#include <nlohmann/json.hpp>

#include <QList>

class ImagenMapper {
public:
    // "nombre" and "preview" must both be texts; anything else fails the mapping.
    static Imagen imagenJsontoEntity(const nlohmann::json &json);
    // A JSON array of images, in order; one bad element fails the whole list.
    static QList<Imagen> imagenesFromJsonList(const nlohmann::json &json);
};
