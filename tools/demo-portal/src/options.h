#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tezo::demo {

struct Options {
    std::string address = "127.0.0.1";
    int port = 8000;
    std::string adminPassword = "admin123";
    std::string internoPassword = "interno123";
    std::string userPassword = "cliente123";
    std::string samplePassword = "portal123"; // the other sample users
    std::chrono::seconds tokenTtl{8 * 60 * 60};
    std::size_t maxBodyBytes = 64u << 20;
    std::size_t maxUnpackedBytes = 256u << 20;
    std::size_t fileRate = 0; // bytes per second for file answers; 0: as fast as it goes
};

struct ParsedOptions {
    Options options;
    bool showHelp = false;
    std::string error; // not empty when the command line or settings file is wrong
};

// Settings file: "key = value" lines with the long option names as keys,
// "#" starts a comment. Options on the command line win over the file.
ParsedOptions parseOptions(const std::vector<std::string> &args);

std::string usageText();

} // namespace tezo::demo
