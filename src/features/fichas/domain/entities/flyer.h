#pragma once

#include <QString>

// A published flyer: its name is its label, its saved file name and its key.
struct Flyer {
    QString nombre;
    QString preview;

    bool operator==(const Flyer &) const = default;
};
