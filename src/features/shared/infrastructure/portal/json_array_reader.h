#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

// The elements of a JSON text that is one array, parsed one at a time. A long list can then be
// read over several turns of the event loop, and no document of the whole list is ever built.
// It accepts exactly the texts a parse of the whole would accept, with the same elements, but
// that each element has the whole budget of json_read::parseBounded to itself.
class JsonArrayReader {
public:
    enum class Step {
        Element, // `element` holds the next one
        End,     // the array closed and nothing but whitespace follows
        Invalid, // not a JSON array; every later call says so again
    };

    // The text is not copied: it must outlive the reader. A whole parse ends its input at the
    // first NUL byte, so the reader does too.
    explicit JsonArrayReader(std::string_view text) : m_text(text.substr(0, text.find('\0'))) {}

    Step next(nlohmann::json &element);

private:
    Step fail();
    Step close();
    void skipWhitespace();

    std::string_view m_text;
    std::size_t m_pos = 0;
    enum class Where { Start, Between, Done, Failed } m_where = Where::Start;
};
