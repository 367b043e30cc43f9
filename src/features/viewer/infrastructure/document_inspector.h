#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// What the viewer can show of a file, worked out from its bytes, not from its name: a sheet that
// the portal sends as a picture shows as one.
struct InspectedDocument {
    enum class Kind { Pdf, Picture, Text, Unreadable };
    Kind kind = Kind::Unreadable;
    int pages = 0;     // Pdf
    QSize size;        // Picture, in pixels
    QString text;      // Text
};

namespace document_inspector {

// Larger pictures are not decoded whole: a few bytes can declare a picture of gigabytes.
constexpr qint64 kMaxPicturePixels = qint64(40) << 20;
// More pages than any sheet, flyer or invoice has; a page tree that claims more is not believed.
constexpr int kMaxPdfPages = 5000;
// An invoice's XML is a few kilobytes; a text of more is not shown as text.
constexpr qint64 kMaxTextBytes = qint64(8) << 20;

// tezo-pdf-check's own work: the PDF opened, measured and drawn in this process.
InspectedDocument inspectPdfHere(const QString &path);

// `text`: the document was asked for as readable text (an invoice's XML). Never raises. A PDF
// is checked by the program tezo-pdf-check (TEZO_PDF_CHECK, else beside this program, else in
// ../libexec/clientes-tezo from it), waited for up to five seconds.
InspectedDocument inspectFile(const QString &path, bool text);
// The same over bytes in memory.
InspectedDocument inspectBytes(const QByteArray &bytes, bool text);

} // namespace document_inspector
