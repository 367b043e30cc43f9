#pragma once

#include <QDate>
#include <QString>

#include <optional>

// The calendar date written at the start of an invoice's ISO 8601 date or date and time:
// extended ("2024-03-05") or basic ("20240305"), optionally followed by a time of any precision
// ("T10", "T10:11", "T101112.345") and an offset. The offset never moves the date; nothing when
// the text is not such a date or names a day or time that does not exist.
std::optional<QDate> facturaDate(const QString &fecha);
