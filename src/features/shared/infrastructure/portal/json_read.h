#pragma once

#include "portal_errors.h"

#include <nlohmann/json.hpp>

#include <QString>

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

} // namespace json_read
