#pragma once

// Honest PDFs that are heavy to open, draw or search, written object by object so that every
// part of them is known: a catalogue of large pictures, a page painted by a long function, pages
// full of tiny letters and a long manual. Every page carries its own number.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QPainter>
#include <QSize>
#include <QString>

#include <cmath>

namespace heavy_pdfs {

// Objects numbered from 1 in the order they are reserved; the cross-reference table comes last.
struct PdfBuilder {
    QByteArray body = QByteArray("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    QList<qsizetype> offsets;

    int reserve()
    {
        offsets.append(-1);
        return int(offsets.size());
    }
    void define(int number, const QByteArray &object)
    {
        offsets[number - 1] = body.size();
        body += QByteArray::number(number) + " 0 obj\n" + object + "\nendobj\n";
    }
    int add(const QByteArray &object)
    {
        const int number = reserve();
        define(number, object);
        return number;
    }
    // `entries`: the stream's dictionary without its length.
    int addStream(const QByteArray &entries, const QByteArray &data)
    {
        return add("<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data
                   + "\nendstream");
    }
    QByteArray finish(int root)
    {
        const qsizetype xref = body.size();
        body += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (qsizetype at : offsets)
            body += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
        body += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root "
                + QByteArray::number(root) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return std::move(body);
    }
};

inline QByteArray ref(int number)
{
    return QByteArray::number(number) + " 0 R";
}

inline QByteArray num(double value)
{
    return QByteArray::number(value, 'f', 3);
}

// A PDF string in WinAnsi (what the standard fonts read): Spanish letters as octal escapes.
inline QByteArray text(const QString &s)
{
    QByteArray out = "(";
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (c == u'(' || c == u')' || c == u'\\')
            out += '\\' + QByteArray(1, char(u));
        else if (u >= 0x20 && u < 0x7f)
            out += char(u);
        else
            out += '\\' + QByteArray::number(u < 0x100 ? u : '?', 8).rightJustified(3, '0');
    }
    return out + ")";
}

// The pages and their tree: each page is its content stream and its resources.
struct PageSpec {
    QSizeF points;
    int contents;
    QByteArray resources;
};

inline QByteArray document(PdfBuilder &pdf, int tree, const QList<PageSpec> &pages)
{
    QByteArray kids;
    for (const PageSpec &page : pages) {
        kids += ref(pdf.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 " + num(page.points.width())
                            + ' ' + num(page.points.height()) + "] /Resources " + page.resources + " /Contents "
                            + ref(page.contents) + " >>"))
                + ' ';
    }
    pdf.define(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>");
    return pdf.finish(pdf.add("<< /Type /Catalog /Pages " + ref(tree) + " >>"));
}

inline int helvetica(PdfBuilder &pdf)
{
    return pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
}

// A picture of its own for page `n`: a colour, stripes at an angle and the number written large.
inline QByteArray jpeg(QSize size, int n)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 47) % 360, 90, 230));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((n * 47 + 180) % 360, 160, 150));
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate((n * 23) % 180);
    const int reach = size.width() + size.height();
    const int stripe = 40 + (n % 5) * 20;
    for (int x = -reach; x < reach; x += 3 * stripe)
        painter.drawRect(x, -reach, stripe, 2 * reach);
    painter.resetTransform();
    QFont font;
    font.setPixelSize(size.height() / 4);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, QString::number(n));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

// A product catalogue: each page one photograph of `picture` pixels, its own, and a caption.
inline QByteArray pictureCatalogue(int pages, QSize picture = {2000, 2600})
{
    PdfBuilder pdf;
    const int tree = pdf.reserve();
    const int font = helvetica(pdf);
    const QSizeF points(595, 595.0 * picture.height() / picture.width());
    QList<PageSpec> specs;
    for (int n = 1; n <= pages; ++n) {
        const int image = pdf.addStream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(picture.width())
                                            + " /Height " + QByteArray::number(picture.height())
                                            + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                        jpeg(picture, n));
        const QByteArray content = "q " + num(points.width()) + " 0 0 " + num(points.height()) + " 0 0 cm /Im0 Do Q\n"
                                   + "q 1 1 1 rg 20 16 300 28 re f Q\n"
                                   + "BT /F1 16 Tf 30 24 Td "
                                   + text(QStringLiteral("Catálogo, página %1 de %2").arg(n).arg(pages)) + " Tj ET";
        specs.append({points, pdf.addStream({}, content),
                      "<< /Font << /F1 " + ref(font) + " >> /XObject << /Im0 " + ref(image) + " >> >>"});
    }
    return document(pdf, tree, specs);
}

// One page painted by a function-based shading whose colour is a calculator function of a few
// thousand operations (each step keeps the colour's spread, so the page is not one flat colour): it is worked out for every pixel drawn, so the time grows with the size
// the page is drawn at. Small it is quick; at the width of a window it takes seconds.
inline QByteArray longShading(int steps = 700)
{
    QByteArray program = "{ exch 0.3 mul add 0.77 mul\n";
    for (int i = 0; i < steps; ++i)
        program += (i % 2 ? "1 exch sub\n" : "dup mul sqrt\n");
    program += "dup dup mul 1 2 index sub }";
    PdfBuilder pdf;
    const int tree = pdf.reserve();
    const int font = helvetica(pdf);
    const int function = pdf.addStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", program);
    const int shading = pdf.add("<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [612 0 0 792 0 0]"
                                " /Function " + ref(function) + " >>");
    const QByteArray content = "q /Sh0 sh Q\nBT /F1 24 Tf 72 720 Td " + text(QStringLiteral("Sombreado, página 1"))
                               + " Tj ET";
    return document(pdf, tree, {{QSizeF(612, 792), pdf.addStream({}, content),
                                 "<< /Font << /F1 " + ref(font) + " >> /Shading << /Sh0 " + ref(shading) + " >> >>"}});
}

// Pages of tiny letters, `glyphsPerPage` on each, with an "a" in about every fourth: a search for
// "a" finds tens of thousands of places on each page.
inline QByteArray manyGlyphs(int pages = 4, int glyphsPerPage = 100000)
{
    const QSizeF points(612, 792);
    constexpr int perLine = 250;
    const int lines = (glyphsPerPage + perLine - 1) / perLine;
    const double leading = (points.height() - 20) / lines;
    const double size = std::min(leading, 2.0);
    static const char words[] = "garantia de fabrica para cada pieza sin costo adicional ";
    PdfBuilder pdf;
    const int tree = pdf.reserve();
    const int font = helvetica(pdf);
    QList<PageSpec> specs;
    for (int n = 1; n <= pages; ++n) {
        QByteArray content = "BT /F1 " + num(size) + " Tf " + num(leading) + " TL 10 " + num(points.height() - 10)
                             + " Td\n";
        int left = glyphsPerPage;
        for (int line = 0; line < lines; ++line) {
            QByteArray row = "p" + QByteArray::number(n) + "l" + QByteArray::number(line) + ' ';
            for (int i = (line * 7 + n) % 50; row.size() < std::min(perLine, left); ++i)
                row += words[i % (sizeof(words) - 1)];
            row.truncate(std::min(perLine, left));
            left -= int(row.size());
            content += "(" + row + ") Tj T*\n";
        }
        content += "ET";
        specs.append({points, pdf.addStream({}, content), "<< /Font << /F1 " + ref(font) + " >> >>"});
    }
    return document(pdf, tree, specs);
}

// A content stream packed as PDF writers pack them (zlib; qCompress puts the length first).
inline int addPacked(PdfBuilder &pdf, const QByteArray &content)
{
    return pdf.addStream("/Filter /FlateDecode", qCompress(content).mid(4));
}

// A long software manual: every page a heading with its number, a few lines of text, boxes joined
// by lines and three of the manual's figures (plotted curves of some thousands of points, shared
// between pages as a manual's figures are), so each page takes a few milliseconds to draw, even small.
inline QByteArray manual(int pages = 1500)
{
    const QSizeF points(420, 595);
    PdfBuilder pdf;
    const int tree = pdf.reserve();
    const int font = helvetica(pdf);
    constexpr int kFigures = 16;
    QByteArray figures;
    for (int f = 0; f < kFigures; ++f) {
        QByteArray c = "0.2 w 0.7 0.7 0.7 RG\n";
        for (int i = 0; i <= 20; ++i)
            c += num(i * 5) + " 0 m " + num(i * 5) + " 60 l 0 " + num(i * 3) + " m 100 " + num(i * 3) + " l\n";
        c += "S\n";
        for (int curve = 0; curve < 3; ++curve) {
            c += "0.6 w " + num(0.3 * curve) + " 0.1 " + num(0.9 - 0.3 * curve) + " RG 0 30 m\n";
            for (int i = 1; i <= 1250; ++i) {
                const double t = i / 1250.0;
                c += num(100 * t) + ' ' + num(30 + (25 - curve * 6) * std::sin(t * (5 + f + curve * 3)) * std::cos(t * (1 + curve) + f))
                     + " l\n";
            }
            c += "S\n";
        }
        figures += "/Fg" + QByteArray::number(f) + ' '
                   + ref(pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 60] /Filter /FlateDecode",
                                       qCompress(c).mid(4)))
                   + ' ';
    }
    const QByteArray resources = "<< /Font << /F1 " + ref(font) + " >> /XObject << " + figures + ">> >>";
    QList<PageSpec> specs;
    for (int n = 1; n <= pages; ++n) {
        QByteArray c = "BT /F1 16 Tf 40 550 Td " + text(QStringLiteral("Capítulo %1, página %2").arg(n / 20 + 1).arg(n))
                       + " Tj /F1 9 Tf 12 TL 0 -22 Td\n";
        for (int line = 0; line < 8; ++line)
            c += text(QStringLiteral("Paso %1.%2: configure la opción %3 y pulse Aceptar.").arg(n).arg(line + 1).arg((n * 13 + line) % 97))
                 + " Tj T*\n";
        c += "ET\n0.5 w 0 0 0 RG\n";
        for (int box = 0; box < 4; ++box) {
            const double x = 50 + box * 85, y = 400 - ((n + box) % 3) * 12;
            c += num(0.2 + 0.2 * box) + " 0.5 0.8 rg " + num(x) + ' ' + num(y) + " 50 24 re B\n";
            if (box > 0)
                c += num(x - 35) + ' ' + num(y + 12) + " m " + num(x) + ' ' + num(y + 12) + " l S\n";
        }
        for (int f = 0; f < 3; ++f)
            c += "q 3.4 0 0 1.7 40 " + num(40 + f * 110) + " cm /Fg" + QByteArray::number((n + f * 5) % kFigures) + " Do Q\n";
        specs.append({points, pdf.addStream({}, c), resources});
    }
    return document(pdf, tree, specs);
}

} // namespace heavy_pdfs
