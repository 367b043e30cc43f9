#pragma once

#include <string>
#include <vector>

namespace tezo::demo {

// A one-page PDF 1.4 with the title and the lines in Helvetica; characters
// outside Latin-1 print as "?".
std::string makePdf(const std::string &title, const std::vector<std::string> &lines);

} // namespace tezo::demo
