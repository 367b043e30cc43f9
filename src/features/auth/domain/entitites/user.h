#pragma once

#include <QString>

namespace auth {

// The signed-in user as the portal describes them.
struct User {
    QString role;
    QString token;
    QString razon;
    QString rfc;

    bool operator==(const User &) const = default;
};

} // namespace auth
