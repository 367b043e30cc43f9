#include "json_read.h"

namespace json_read {

static std::string describeKey(const char *key)
{
    return std::string("member \"") + key + "\"";
}

const nlohmann::json &requireObject(const nlohmann::json &j)
{
    if (!j.is_object())
        throw ReadError("expected a JSON object");
    return j;
}

const nlohmann::json &requireArray(const nlohmann::json &j)
{
    if (!j.is_array())
        throw ReadError("expected a JSON array");
    return j;
}

const nlohmann::json &requireMember(const nlohmann::json &obj, const char *key)
{
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end())
        throw ReadError(describeKey(key) + " is missing");
    return *it;
}

QString toQString(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString requireString(const nlohmann::json &obj, const char *key)
{
    const auto &v = requireMember(obj, key);
    if (!v.is_string())
        throw ReadError(describeKey(key) + " is not a text");
    return toQString(v.get_ref<const std::string &>());
}

qint64 requireInteger(const nlohmann::json &obj, const char *key)
{
    const auto &v = requireMember(obj, key);
    // Unsigned first: is_number_integer() is true for it too, and a large one would wrap.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(v.get<std::uint64_t>());
    } else if (v.is_number_integer()) {
        return v.get<qint64>();
    }
    throw ReadError(describeKey(key) + " is not an integer");
}

double requireFloat(const nlohmann::json &obj, const char *key)
{
    const auto &v = requireMember(obj, key);
    if (!v.is_number_float())
        throw ReadError(describeKey(key) + " is not a number with a fraction or exponent");
    return v.get<double>();
}

const nlohmann::json &requireJson(const Decoded &body)
{
    if (const auto *j = std::get_if<nlohmann::json>(&body))
        return *j;
    throw ReadError("the answer is not JSON");
}

} // namespace json_read
