#pragma once

#include <QString>

// A product image: its file name on the server (also the saved name) and its preview's name.
struct Imagen {
    QString nombre;
    QString preview;

    bool operator==(const Imagen &) const = default;
};
