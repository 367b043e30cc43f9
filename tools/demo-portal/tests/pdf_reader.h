#pragma once

#include <string>
#include <vector>

// Reads back the PDF files the portal writes, checking their structure on the way: every
// cross-reference offset, the page tree, the stream lengths and the fonts the text uses.
struct PdfContents {
    std::string error; // empty when the file is well formed
    int count = -1; // /Count of the page tree
    std::vector<std::string> pageTexts; // per page in /Kids order: its strings, one a line, in UTF-8
    std::string title; // from the document information, if any
};

PdfContents readPdf(const std::string &bytes);
