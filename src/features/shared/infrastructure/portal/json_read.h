#pragma once

#include "portal_errors.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstddef>
#include <string_view>

// Readers that fail on a missing member or one of another type. Integers and numbers
// written with a fraction or exponent are different types here, as they are on the wire.
namespace json_read {

class ReadError : public PlainFailure {
public:
    using PlainFailure::PlainFailure;
};

const nlohmann::json &requireObject(const nlohmann::json &j);
const nlohmann::json &requireArray(const nlohmann::json &j);
const nlohmann::json &requireMember(const nlohmann::json &obj, const char *key);
QString requireString(const nlohmann::json &obj, const char *key);
qint64 requireInteger(const nlohmann::json &obj, const char *key);
double requireFloat(const nlohmann::json &obj, const char *key);
// The whole decoded answer as JSON; text or nothing fails.
const nlohmann::json &requireJson(const Decoded &body);

QString toQString(const std::string &s);

// What the values of one parse may take in memory, about, and how deep they may nest. A text
// that would go past either is refused as a malformed one is, before more of it is built.
constexpr std::size_t kParseBudgetBytes = std::size_t(128) << 20;
constexpr std::size_t kMaxDepth = 512;
// The parser holds a text or number whole, several times over, before it can be counted: one
// longer than this is refused unread.
constexpr std::size_t kMaxTokenBytes = std::size_t(8) << 20;
// The whole text as one JSON value, or a discarded value for a text that is not JSON or that
// goes past the budget, the depth or the longest token. Otherwise what nlohmann::json::parse gives.
nlohmann::json parseBounded(std::string_view text, std::size_t depthLimit = kMaxDepth);

// A text that may travel in a header: no control character, so nothing can end the line.
bool fitsInHeader(const QString &value);
// As requireString, for a text that is to travel in a header.
QString requireHeaderText(const nlohmann::json &obj, const char *key);

} // namespace json_read
