#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tezo::demo {

// Decodes one percent-encoded path segment; nullopt on a broken escape.
// "+" stays "+": it only means a blank in queries.
std::optional<std::string> percentDecode(std::string_view segment);

std::string percentEncodeSegment(std::string_view value);

bool isValidUtf8(std::string_view text);

// Zip entries written without the UTF-8 flag carry their names in code page 437.
std::string cp437ToUtf8(std::string_view text);

// A name that stays inside its folder: not empty, not "." or "..",
// no slash, backslash or control character.
bool isPlainName(std::string_view name);

std::string asciiLower(std::string_view text);
std::string trim(std::string_view text);
std::vector<std::string> split(std::string_view text, char separator);
bool endsWithNoCase(std::string_view text, std::string_view suffix);

} // namespace tezo::demo
