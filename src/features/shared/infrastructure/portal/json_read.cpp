#include "json_read.h"

#include <array>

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

namespace {

using Json = nlohmann::json;

// Builds the values as a whole parse does, counting what they take on the way; a text past the
// budget stops the parse at once. The costs are those of this library on a 64-bit build with
// glibc's allocator, rounded up: a slot in a growing array (twice its 16 bytes while it is
// copied), an object's tree, a member's node (which holds its value), a text's own block and
// the part of it past the short-string buffer.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    BoundedBuilder(Json &root, std::size_t depthLimit) : json_sax_dom_parser(root, false), m_depthLimit(depthLimit) {}

    bool null() { return take(slot()) && json_sax_dom_parser::null(); }
    bool boolean(bool v) { return take(slot()) && json_sax_dom_parser::boolean(v); }
    bool number_integer(number_integer_t v) { return take(slot()) && json_sax_dom_parser::number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return take(slot()) && json_sax_dom_parser::number_unsigned(v); }
    bool number_float(number_float_t v, const string_t &s)
    {
        return take(slot()) && json_sax_dom_parser::number_float(v, s);
    }
    bool string(string_t &v) { return take(slot() + kText + heap(v)) && json_sax_dom_parser::string(v); }
    bool binary(binary_t &v) { return take(slot() + kText + v.size()) && json_sax_dom_parser::binary(v); }
    bool key(string_t &v) { return take(kMember + heap(v)) && json_sax_dom_parser::key(v); }
    bool start_object(std::size_t n) { return open(kObject, false) && json_sax_dom_parser::start_object(n); }
    bool start_array(std::size_t n) { return open(kArray, true) && json_sax_dom_parser::start_array(n); }
    bool end_object()
    {
        m_inArray.pop_back();
        return json_sax_dom_parser::end_object();
    }
    bool end_array()
    {
        m_inArray.pop_back();
        return json_sax_dom_parser::end_array();
    }

    bool refused() const { return m_refused; }

private:
    static constexpr std::size_t kSlot = 48;
    static constexpr std::size_t kObject = 64;
    static constexpr std::size_t kArray = 32;
    static constexpr std::size_t kMember = 96;
    static constexpr std::size_t kText = 48;

    static std::size_t heap(const string_t &s) { return s.size() < 16 ? 0 : s.size() + 24; }
    // A member's value lives in its member's node, already counted.
    std::size_t slot() const { return m_inArray.empty() || m_inArray.back() ? kSlot : 0; }

    bool take(std::size_t bytes)
    {
        m_spent += bytes;
        if (m_spent > json_read::kParseBudgetBytes)
            m_refused = true;
        return !m_refused;
    }
    bool open(std::size_t bytes, bool array)
    {
        const std::size_t cost = slot() + bytes;
        if (m_inArray.size() >= m_depthLimit)
            m_refused = true;
        m_inArray.push_back(array);
        return take(cost);
    }

    std::vector<bool> m_inArray; // per open value, outermost first: whether it is an array
    std::size_t m_spent = 0;
    std::size_t m_depthLimit;
    bool m_refused = false;
};

// Whether a text or a number, or anything else between two structural characters, runs
// longer than the parser should hold.
bool hasLongToken(std::string_view text)
{
    static const auto structural = [] {
        std::array<bool, 256> table{};
        for (const unsigned char c : std::string_view("[]{},: \t\r\n"))
            table[c] = true;
        return table;
    }();
    std::size_t run = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '"') {
                inString = false;
                run = 0;
                continue;
            }
            if (c == '\\')
                ++i, ++run;
        } else if (c == '"') {
            inString = true;
            continue;
        } else if (structural[static_cast<unsigned char>(c)]) {
            run = 0;
            continue;
        }
        if (++run > json_read::kMaxTokenBytes)
            return true;
    }
    return false;
}

} // namespace

namespace json_read {

nlohmann::json parseBounded(std::string_view text, std::size_t depthLimit)
{
    if (hasLongToken(text))
        return Json(Json::value_t::discarded);
    Json result;
    BoundedBuilder builder(result, depthLimit);
    const bool whole = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!whole || builder.is_errored() || builder.refused())
        return Json(Json::value_t::discarded);
    return result;
}

bool fitsInHeader(const QString &value)
{
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString requireHeaderText(const nlohmann::json &obj, const char *key)
{
    QString text = requireString(obj, key);
    if (!fitsInHeader(text))
        throw ReadError(describeKey(key) + " holds a control character");
    return text;
}

} // namespace json_read
