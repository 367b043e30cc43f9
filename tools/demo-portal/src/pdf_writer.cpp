/*
 * Builds a whole PDF in memory as one string. makePdf wraps its arguments in a single page and
 * hands it to makePdfPages, which takes the drawing commands of a page from pageContent; both pass
 * text through pdfString. Object numbers are computed from page indexes before the objects exist,
 * so the order of the objects vector and that arithmetic must change together.
 */
#include "pdf_writer.h"

#include <cstdio>

namespace tezo::demo {

namespace {

// UTF-8 to the single-byte text of a PDF string (WinAnsi agrees with Latin-1
// for the accented letters used here), with the string's special characters escaped.
std::string pdfString(const std::string &utf8)
{
    std::string out = "(";
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        unsigned cp = c;
        if (c >= 0x80) {
            int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
            cp = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
            // Each continuation byte adds six bits: "é" arrives as C3 A9, so cp goes from 0x03 to
            // 0xE9 and is written as \351. The size test stops a sequence cut off at the end of
            // the text from reading past it.
            for (int k = 0; k < extra && i + 1 < utf8.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
            if (extra == 0 || cp > 0xFF)
                cp = '?';
        }
        if (cp == '(' || cp == ')' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x20 || cp >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", cp);
            out += buf;
        } else {
            out += static_cast<char>(cp);
        }
    }
    return out + ")";
}

std::string pageContent(const PdfPage &page)
{
    std::string content = "BT /F1 20 Tf 60 760 Td " + pdfString(page.title) + " Tj ET\n";
    int y = 720;
    for (const auto &line : page.lines) {
        // Baselines run from 720 down in steps of 18, so 38 lines fit: the last sits at 54, and
        // the next would be at 36.
        if (y < 40)
            break;
        content += "BT /F1 12 Tf 60 " + std::to_string(y) + " Td " + pdfString(line) + " Tj ET\n";
        y -= 18;
    }
    return content;
}

} // namespace

std::string makePdfPages(const std::vector<PdfPage> &pages, const std::string &documentTitle)
{
    const std::vector<PdfPage> blank{PdfPage{}};
    const auto &written = pages.empty() ? blank : pages;

    // Objects 1 to 4 are fixed; each page then takes two: its dictionary and its text.
    std::string kids;
    // Page i is object 5 + 2i and its text 6 + 2i, so two pages give "5 0 R 7 0 R".
    for (std::size_t i = 0; i < written.size(); ++i)
        kids += (i ? " " : "") + std::to_string(5 + 2 * i) + " 0 R";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(written.size()) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Title " + pdfString(documentTitle.empty() ? written.front().title : documentTitle) +
            " /Producer (tezo-demo-portal) >>",
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::string content = pageContent(written[i]);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                          ">> >> /Contents " +
                          std::to_string(6 + 2 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }

    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The cross-reference table needs the byte position of each object, so it is taken just
        // before the object is appended.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        char buf[24];
        // A cross-reference entry must be exactly 20 bytes, which is why there is a space before
        // the line break.
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", offset);
        pdf += buf;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string makePdf(const std::string &title, const std::vector<std::string> &lines)
{
    return makePdfPages({PdfPage{title, lines}});
}

} // namespace tezo::demo
