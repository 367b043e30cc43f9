#pragma once

#include <QString>
#include <QtGlobal>

namespace users {

// One portal user as the administration screens know it (not the signed-in session's user).
struct User {
    qint64 id = 0;
    QString email;
    QString nombre;
    QString role;

    bool operator==(const User &) const = default;
};

} // namespace users
