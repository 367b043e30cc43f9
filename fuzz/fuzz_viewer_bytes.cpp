// The viewer over any bytes a portal could send for a document: what it decides to show (a PDF
// opened, measured and its first page drawn by tezo-pdf-worker, whose crashes and hangs must end
// as "unreadable"), and the picture decoded as the viewer would. Never a crash or a hang here.
#include "features/viewer/infrastructure/document_inspector.h"
#include "features/viewer/infrastructure/pdf_protocol.h"
#include "features/viewer/infrastructure/pdf_workers.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>

namespace {
QTemporaryDir *folder = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Picture formats and fonts come from plugins, which need an application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_viewer_bytes";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    // Gone with the process, and its documents with it.
    static QTemporaryDir dir;
    folder = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // First byte: asked for as text (an invoice's XML) or not.
    if (size < 1)
        return 0;
    const bool asText = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // A new name each time: the workers remember what they measured by name.
    static int serial = 0;
    const QString path = folder->filePath(QStringLiteral("doc-%1").arg(++serial));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            abort();
    }
    const InspectedDocument doc = document_inspector::inspectHere(path, asText);
    switch (doc.kind) {
    case InspectedDocument::Kind::Pdf: {
        // What the viewer does next, through the workers, waited for here as the viewer would not.
        std::promise<std::optional<QList<QSizeF>>> opened;
        pdf_workers::open(path, [&](std::optional<QList<QSizeF>> sizes) { opened.set_value(std::move(sizes)); });
        const std::optional<QList<QSizeF>> sizes = opened.get_future().get();
        if (!sizes)
            break;
        if (sizes->isEmpty() || sizes->size() > pdf_protocol::kMaxPages)
            abort();
        for (const QSizeF &s : *sizes)
            if (!(s.width() >= 1 && s.height() >= 1))
                abort();
        const QSize shown = (sizes->first() * 0.5).toSize().expandedTo(QSize(1, 1));
        std::promise<QImage> drawn;
        pdf_workers::draw(path, 0, shown, [&](QImage image) { drawn.set_value(std::move(image)); });
        const QImage page = drawn.get_future().get();
        if (!page.isNull() && qint64(page.width()) * page.height() > pdf_protocol::kMaxPixels)
            abort();
        break;
    }
    case InspectedDocument::Kind::Picture: {
        if (qint64(doc.size.width()) * doc.size.height() > document_inspector::kMaxPicturePixels)
            abort();
        // Decoded whole, as the viewer shows it, where that stays quick.
        if (qint64(doc.size.width()) * doc.size.height() <= (qint64(1) << 22)) {
            QImageReader reader(path);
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
    QFile::remove(path);
    return 0;
}
