#include "factura_date.h"

#include <QRegularExpression>

std::optional<QDate> facturaDate(const QString &fecha)
{
    // Date; then hours, minutes and seconds, each part written the way the first one was, a
    // fraction on the last part given, and an offset.
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})(-?)(\d{2})\2(\d{2}))"
        R"((?:[Tt ](\d{2})(?:(:?)(\d{2})(?:\6(\d{2}))?)?(?:[.,]\d+)?([Zz]|[+-](\d{2})(?::?(\d{2}))?)?)?$)"));
    const QRegularExpressionMatch m = iso.match(fecha);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    if (!date.isValid())
        return std::nullopt;
    const auto within = [&m](int group, int highest) { return !m.hasCaptured(group) || m.captured(group).toInt() <= highest; };
    // A leap second (60) is a time a clock may write.
    if (!within(5, 23) || !within(7, 59) || !within(8, 60) || !within(10, 23) || !within(11, 59))
        return std::nullopt;
    return date;
}
