// The viewer over any bytes a portal could send for a document: what it decides to show (a PDF
// through tezo-pdf-check, whose crashes and hangs must end as "unreadable"), and the picture
// decoded as the viewer would. Never a crash or a hang here.
#include "features/viewer/infrastructure/document_inspector.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Picture formats and fonts come from plugins, which need an application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_viewer_bytes";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // First byte: asked for as text (an invoice's XML) or not.
    if (size < 1)
        return 0;
    const bool asText = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const InspectedDocument doc = document_inspector::inspectBytes(bytes, asText);
    switch (doc.kind) {
    case InspectedDocument::Kind::Pdf:
        // Opened, measured and drawn by tezo-pdf-check, in a process of its own.
        if (doc.pages <= 0 || doc.pages > document_inspector::kMaxPdfPages)
            abort();
        break;
    case InspectedDocument::Kind::Picture: {
        if (qint64(doc.size.width()) * doc.size.height() > document_inspector::kMaxPicturePixels)
            abort();
        // Decoded whole, as the viewer shows it, where that stays quick.
        if (qint64(doc.size.width()) * doc.size.height() <= (qint64(1) << 22)) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            (void)reader.read();
        }
        break;
    }
    case InspectedDocument::Kind::Text:
        if (!asText || doc.text.contains(QChar(0)))
            abort();
        break;
    case InspectedDocument::Kind::Unreadable:
        break;
    }
    return 0;
}
