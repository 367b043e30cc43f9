#pragma once

#include <string>
#include <vector>

// Writes zip archives for the upload tests, including the broken ones.
struct ZipItem {
    std::string name;
    std::string data;
    bool deflate = false;
    bool utf8Flag = true;
    bool badCrc = false;
};

std::string buildZip(const std::vector<ZipItem> &items);
