/*
 * Offers one shared table of field inputs, mixing ordinary values with blanks, path climbs,
 * markup, SQL and shell fragments, direction and zero-width characters, extreme numbers and long
 * runs.
 */
#pragma once

// What a person, a paste or a confused keyboard puts into a field.

#include <QString>
#include <QStringList>

namespace monkey {

inline const QStringList &hostileStrings()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers share one copy. The first entry is a null QString, which also counts as
    // empty; the longest is 300 characters.
    static const QStringList table{
        QString(),
        QStringLiteral(" "),
        QStringLiteral("PX"),
        QStringLiteral("TZ-100"),
        QStringLiteral("ana@tezo.mx"),
        QStringLiteral("a"),
        QStringLiteral("../../etc/passwd"),
        QStringLiteral("..\\..\\fuera"),
        QStringLiteral("%2E%2E/%00"),
        QStringLiteral("a/b?c=d&e#f"),
        QStringLiteral("<b>negrita</b><img src=x>"),
        QStringLiteral("'; DROP TABLE users; --"),
        QStringLiteral("\"comillas\" y \\barras\\"),
        QStringLiteral("otoño ñandú ÁÉÍÓÚ"),
        QStringLiteral("名前テスト"),
        QStringLiteral("emoji 😀👍🏽"),
        QStringLiteral("\u202Efdp.exe"),
        QStringLiteral("cero\u200Bancho"),
        QStringLiteral("tab\tdentro"),
        QStringLiteral("   espacios   "),
        QStringLiteral("1e308"),
        QStringLiteral("-0"),
        QStringLiteral("9999999999999999999999"),
        QString(300, QLatin1Char('x')),
        QString(40, QChar(0x00F1)),
        QStringLiteral("%s%n%x"),
        QStringLiteral("${HOME}$(id)`id`"),
        QStringLiteral("CON"),
        QStringLiteral("nombre.pdf"),
    };
    return table;
}

} // namespace monkey
