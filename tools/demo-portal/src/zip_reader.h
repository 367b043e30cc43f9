#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tezo::demo {

struct ZipEntry {
    std::string name; // as stored in the archive, converted to UTF-8
    std::string data;
};

struct ZipReadResult {
    bool ok = false;
    std::string error; // Spanish text for the answer when !ok
    std::vector<ZipEntry> files; // directories left out
};

// Reads a whole archive held in memory: stored and deflated entries, CRC checked.
// maxUnpacked bounds the sum of the unpacked sizes, so a small archive cannot
// blow up into gigabytes.
ZipReadResult readZip(std::string_view bytes, std::size_t maxUnpacked);

} // namespace tezo::demo
