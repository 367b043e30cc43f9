#include "json_array_reader.h"

#include "json_read.h"

namespace {

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::string_view kByteOrderMark("\xEF\xBB\xBF");

} // namespace

void JsonArrayReader::skipWhitespace()
{
    while (m_pos < m_text.size() && isWhitespace(m_text[m_pos]))
        ++m_pos;
}

JsonArrayReader::Step JsonArrayReader::fail()
{
    m_where = Where::Failed;
    return Step::Invalid;
}

// After the closing bracket: only whitespace may follow.
JsonArrayReader::Step JsonArrayReader::close()
{
    ++m_pos;
    skipWhitespace();
    if (m_pos != m_text.size())
        return fail();
    m_where = Where::Done;
    return Step::End;
}

JsonArrayReader::Step JsonArrayReader::next(nlohmann::json &element)
{
    switch (m_where) {
    case Where::Failed:
        return Step::Invalid;
    case Where::Done:
        return Step::End;
    case Where::Start:
        // A byte order mark is allowed only as the text's first bytes.
        if (m_text.starts_with(kByteOrderMark))
            m_pos = kByteOrderMark.size();
        skipWhitespace();
        if (m_pos == m_text.size() || m_text[m_pos] != '[')
            return fail();
        ++m_pos;
        skipWhitespace();
        if (m_pos < m_text.size() && m_text[m_pos] == ']')
            return close();
        break;
    case Where::Between:
        skipWhitespace();
        if (m_pos == m_text.size())
            return fail();
        if (m_text[m_pos] == ']')
            return close();
        if (m_text[m_pos] != ',')
            return fail();
        ++m_pos;
        skipWhitespace();
        break;
    }

    // One element runs to the next comma or closing bracket outside strings and nested values.
    // Brackets are only counted here; the element's own parse checks that they match.
    const std::size_t start = m_pos;
    // A parse on its own would take a byte order mark here as the start of its text.
    if (m_text.substr(start).starts_with('\xEF'))
        return fail();
    std::size_t depth = 0;
    bool inString = false;
    for (; m_pos < m_text.size(); ++m_pos) {
        const char c = m_text[m_pos];
        if (inString) {
            if (c == '\\')
                ++m_pos;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}' || c == ',') {
            if (depth == 0)
                break;
            if (c != ',')
                --depth;
        }
    }
    if (m_pos >= m_text.size())
        return fail();
    const std::string_view slice = m_text.substr(start, m_pos - start);
    // The element sits one level inside the array, where the whole text's depth limit counts it.
    element = json_read::parseBounded(slice, json_read::kMaxDepth - 1);
    if (element.is_discarded())
        return fail();
    m_where = Where::Between;
    return Step::Element;
}
