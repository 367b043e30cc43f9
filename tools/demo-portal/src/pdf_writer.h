#pragma once

#include <string>
#include <vector>

namespace tezo::demo {

struct PdfPage {
    std::string title;
    std::vector<std::string> lines;
};

// A PDF 1.4 with one page per entry, each with its title and lines in Helvetica as real
// text (a viewer can search and select it); characters outside Latin-1 print as "?".
// Lines that do not fit the page are left out. The document title goes into the
// document information. At least one page is written: no pages give one blank page.
std::string makePdfPages(const std::vector<PdfPage> &pages, const std::string &documentTitle = {});

// A one-page PDF with the title and the lines.
std::string makePdf(const std::string &title, const std::vector<std::string> &lines);

} // namespace tezo::demo
