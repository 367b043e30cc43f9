#pragma once

#include <QString>

// A technical sheet: its file name on the server (also the saved name) and its preview's name.
struct Ficha {
    QString nombre;
    QString preview;

    bool operator==(const Ficha &) const = default;
};
