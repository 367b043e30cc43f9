/*
 * Checks a PDF held in memory and collects its title and page texts. readPdf hands the bytes to
 * Reader, whose read() must run readXref first: that fills m_objects, from which object() later
 * serves the catalog, page tree, pages, fonts and streams. A broken rule ends the work through
 * fail(), and readPdf turns that exception into the error field of a fresh result. The structures
 * are matched as text rather than parsed, with generation 0 and uncompressed page streams.
 */
#include "pdf_reader.h"

#include <QString>

#include <map>
#include <regex>
#include <set>

namespace {

struct Failure {
    std::string what;
};

[[noreturn]] void fail(const std::string &what)
{
    throw Failure{what};
}

// The number after "key" in a dictionary, as "key N" or "key N 0 R".
long numberAfter(const std::string &dict, const std::string &key, bool reference)
{
    // The key goes into the pattern as it is, so it must hold no special regex characters. With
    // "/Pages" and reference set, "/Pages 2 0 R" gives 2; a generation other than 0 does not
    // match.
    const std::regex pattern(key + (reference ? R"(\s+(\d+)\s+0\s+R)" : R"(\s+(\d+))"));
    std::smatch m;
    if (!std::regex_search(dict, m, pattern))
        fail("missing " + key + " in " + dict.substr(0, 80));
    return std::stol(m[1]);
}

// A literal string's bytes, Latin-1 as WinAnsi is for these letters, to UTF-8.
std::string decodeString(const std::string &s, std::size_t &at)
{
    std::string raw;
    int depth = 1;
    // On entry at is on the opening parenthesis; on return it is on the matching closing one.
    // Inner unescaped parentheses are counted in depth and kept, so "(a(b)c)" gives "a(b)c".
    for (++at; at < s.size(); ++at) {
        const char c = s[at];
        if (c == '\\') {
            if (++at >= s.size())
                break;
            const char e = s[at];
            if (e >= '0' && e <= '7') {
                int value = 0;
                // Up to three octal digits: \351 gives 3*64 + 5*8 + 1 = 233, "é" in Latin-1. The
                // loop stops one past the last digit, so at steps back for the outer loop's ++at.
                for (int k = 0; k < 3 && at < s.size() && s[at] >= '0' && s[at] <= '7'; ++k, ++at)
                    value = value * 8 + (s[at] - '0');
                --at;
                raw += static_cast<char>(value);
            } else {
                raw += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
        } else if (c == '(') {
            ++depth;
            raw += c;
        } else if (c == ')') {
            if (--depth == 0)
                return QString::fromLatin1(raw.data(), qsizetype(raw.size())).toStdString();
            raw += c;
        } else {
            raw += c;
        }
    }
    fail("unterminated string");
}

class Reader {
public:
    explicit Reader(const std::string &bytes) : m_bytes(bytes) {}

    PdfContents read()
    {
        PdfContents out;
        if (m_bytes.rfind("%PDF-1.", 0) != 0)
            fail("no PDF header");
        const auto trailer = readXref();
        const std::string root = object(numberAfter(trailer, "/Root", true));
        if (root.find("/Type /Catalog") == std::string::npos)
            fail("root is not a catalog");
        const long pagesId = numberAfter(root, "/Pages", true);
        const std::string pages = object(pagesId);
        if (pages.find("/Type /Pages") == std::string::npos)
            fail("page tree has no /Type /Pages");
        out.count = int(numberAfter(pages, "/Count", false));

        std::smatch kids;
        if (!std::regex_search(pages, kids, std::regex(R"(/Kids\s*\[([^\]]*)\])")))
            fail("page tree without /Kids");
        const std::string list = kids[1];
        const std::regex ref(R"((\d+)\s+0\s+R)");
        for (auto it = std::sregex_iterator(list.begin(), list.end(), ref); it != std::sregex_iterator(); ++it)
            out.pageTexts.push_back(pageText(std::stol((*it)[1]), pagesId));
        if (out.count != int(out.pageTexts.size()))
            fail("/Count " + std::to_string(out.count) + " but " + std::to_string(out.pageTexts.size()) + " kids");

        if (trailer.find("/Info") != std::string::npos) {
            const std::string info = object(numberAfter(trailer, "/Info", true));
            const auto at = info.find("/Title (");
            if (at != std::string::npos) {
                // Seven characters on from the slash is the opening parenthesis, where
                // decodeString expects to start.
                std::size_t open = at + 7;
                out.title = decodeString(info, open);
            }
        }
        return out;
    }

private:
    // Checks every entry of the table and returns the trailer dictionary.
    std::string readXref()
    {
        const auto mark = m_bytes.rfind("startxref");
        if (mark == std::string::npos)
            fail("no startxref");
        std::smatch m;
        const std::string tail = m_bytes.substr(mark);
        if (!std::regex_search(tail, m, std::regex(R"(^startxref\r?\n(\d+)\r?\n%%EOF\r?\n?$)")))
            fail("startxref not followed by an offset and %%EOF");
        const std::size_t xref = std::stoul(m[1]);
        // An offset past the end makes compare throw std::out_of_range, which readPdf reports like
        // any other failure.
        if (m_bytes.compare(xref, 5, "xref\n") != 0)
            fail("startxref does not point at xref");
        const std::string section = m_bytes.substr(xref + 5, 40);
        if (!std::regex_search(section, m, std::regex(R"(^0 (\d+)\r?\n)")))
            fail("no subsection header");
        const std::size_t size = std::stoul(m[1]);
        // The first entry follows the subsection header: with "0 6\n", 4 bytes long, it is at xref
        // + 9, and the trailer must begin 120 bytes later.
        std::size_t at = xref + 5 + std::size_t(m.length(0));
        for (std::size_t i = 0; i < size; ++i, at += 20) {
            // Each entry is exactly 20 bytes: a reader seeks into the table by that.
            const std::string entry = m_bytes.substr(at, 20);
            std::smatch e;
            if (!std::regex_match(entry, e, std::regex(R"((\d{10}) (\d{5}) ([nf])( \n|\r\n))")))
                fail("bad xref entry " + std::to_string(i) + ": " + entry);
            if (i == 0) {
                if (e[3] != "f")
                    fail("entry 0 is not free");
                continue;
            }
            if (e[3] != "n")
                fail("object " + std::to_string(i) + " is free");
            const std::size_t offset = std::stoul(e[1]);
            if (offset >= m_bytes.size())
                fail("offset of object " + std::to_string(i) + " lies past the end");
            const std::string head = std::to_string(i) + " 0 obj";
            // Without the line start check, an offset one byte too far into "11 0 obj" would pass
            // for object 1.
            const bool lineStart = offset > 0 && (m_bytes[offset - 1] == '\n' || m_bytes[offset - 1] == '\r');
            if (!lineStart || m_bytes.compare(offset, head.size(), head) != 0)
                fail("offset of object " + std::to_string(i) + " points at \"" + m_bytes.substr(offset, 12) + "\"");
            const auto end = m_bytes.find("endobj", offset);
            if (end == std::string::npos || end > xref)
                fail("object " + std::to_string(i) + " has no endobj");
            m_objects[long(i)] = m_bytes.substr(offset + head.size(), end - offset - head.size());
        }
        // After the loop at is just behind the last entry, so anything between table and trailer
        // fails.
        const auto trailerAt = m_bytes.find("trailer", at);
        if (trailerAt != at)
            fail("table not followed by the trailer");
        const std::string trailer = m_bytes.substr(trailerAt, mark - trailerAt);
        if (numberAfter(trailer, "/Size", false) != long(size))
            fail("/Size differs from the table");
        return trailer;
    }

    const std::string &object(long id)
    {
        const auto it = m_objects.find(id);
        if (it == m_objects.end())
            fail("reference to missing object " + std::to_string(id));
        return it->second;
    }

    // Checks one page of the tree and returns its shown strings, one a line. m_pagesSeen catches a
    // page that /Kids lists twice.
    std::string pageText(long id, long parent)
    {
        if (!m_pagesSeen.insert(id).second)
            fail("page " + std::to_string(id) + " listed twice");
        const std::string page = object(id);
        if (!std::regex_search(page, std::regex(R"(/Type /Page\b)")) || page.find("/Type /Pages") != std::string::npos)
            fail("kid " + std::to_string(id) + " is not a page");
        if (numberAfter(page, "/Parent", true) != parent)
            fail("page " + std::to_string(id) + " names another parent");
        std::smatch font;
        if (!std::regex_search(page, font, std::regex(R"(/Font\s*<<\s*/(\w+)\s+(\d+)\s+0\s+R)")))
            fail("page " + std::to_string(id) + " has no font");
        if (object(std::stol(font[2])).find("/Type /Font") == std::string::npos)
            fail("font of page " + std::to_string(id) + " is not a font");

        const std::string contents = object(numberAfter(page, "/Contents", true));
        const std::size_t length = std::size_t(numberAfter(contents, "/Length", false));
        const auto start = contents.find("stream\n");
        if (start == std::string::npos)
            fail("contents without stream");
        const std::size_t data = start + 7;
        // The bounds test comes first, since substr throws when its start lies past the end. With
        // a /Length too small or too large, something other than endstream follows.
        if (data + length > contents.size() ||
            !std::regex_search(contents.substr(data + length), std::regex(R"(^\r?\n?endstream\s*$)")))
            fail("stream of page " + std::to_string(id) + " does not end at /Length");
        const std::string stream = contents.substr(data, length);

        // Strings shown with Tj, each after a font choice that the page's resources hold.
        std::string text;
        // The slash and the trailing blank make the match exact: "/F1 " is not found in "/F12 ".
        const std::string fontName = "/" + std::string(font[1]) + " ";
        bool fontSet = false;
        for (std::size_t at = 0; at < stream.size(); ++at) {
            if (stream.compare(at, fontName.size(), fontName) == 0)
                fontSet = true;
            if (stream[at] != '(')
                continue;
            // decodeString leaves at on the closing parenthesis, so " Tj" is looked for at at + 1
            // and the loop goes on behind the string.
            const std::string shown = decodeString(stream, at);
            if (stream.compare(at + 1, 3, " Tj") != 0)
                fail("string not shown with Tj");
            if (!fontSet)
                fail("text before any font");
            text += (text.empty() ? "" : "\n") + shown;
        }
        return text;
    }

    // Held by reference: the caller's string must outlive the Reader.
    const std::string &m_bytes;
    // Object number to the text between "N 0 obj" and "endobj"; filled once by readXref.
    std::map<long, std::string> m_objects;
    std::set<long> m_pagesSeen;
};

} // namespace

PdfContents readPdf(const std::string &bytes)
{
    // stol, substr, compare and the regex calls can throw standard exceptions on damaged input.
    // Both handlers start from a fresh PdfContents, so no half-read pages come back with an error.
    try {
        return Reader(bytes).read();
    } catch (const Failure &f) {
        PdfContents out;
        out.error = f.what;
        return out;
    } catch (const std::exception &e) {
        PdfContents out;
        out.error = e.what();
        return out;
    }
}
