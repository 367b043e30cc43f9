#pragma once

#include <QString>
#include <QStringList>

// How saving several files in one step ended.
struct BatchOutcome {
    bool folderChosen = false; // false: the folder dialog was closed and nothing was fetched
    bool cancelled = false;    // the person stopped it; what was saved stays
    int saved = 0;
    QStringList failed;        // file names, in the order they were asked for
};
