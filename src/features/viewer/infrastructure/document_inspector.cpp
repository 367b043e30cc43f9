#include "document_inspector.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QStringDecoder>
#include <QtPdf/QPdfDocument>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace document_inspector {
namespace {

// PDF readers accept the header anywhere in the first kilobyte.
bool looksLikePdf(QIODevice &device)
{
    return device.peek(1024).contains("%PDF-");
}

InspectedDocument pdf(QIODevice &device)
{
    QPdfDocument document;
    document.load(&device);
    InspectedDocument out;
    const int pages = document.pageCount();
    if (document.status() != QPdfDocument::Status::Ready || pages <= 0 || pages > kMaxPdfPages)
        return out;
    // A page tree can name pages that are not there, or pages of no size; Qt's PDF renderer
    // crashes on the first and cannot lay out the second.
    for (int page = 0; page < pages; ++page) {
        const QSizeF size = document.pagePointSize(page);
        if (!(size.width() >= 1 && size.height() >= 1))
            return out;
    }
    // The page the viewer draws first, drawn once here where a hang is caught.
    (void)document.render(0, QSize(64, 64));
    out.kind = InspectedDocument::Kind::Pdf;
    out.pages = pages;
    return out;
}

InspectedDocument picture(QIODevice &device)
{
    QImageReader reader(&device);
    InspectedDocument out;
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()
        || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return out;
    out.kind = InspectedDocument::Kind::Picture;
    out.size = size;
    return out;
}

InspectedDocument text(QIODevice &device)
{
    InspectedDocument out;
    if (device.size() > kMaxTextBytes)
        return out;
    const QByteArray bytes = device.readAll();
    if (bytes.contains('\0'))
        return out;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return out;
    out.kind = InspectedDocument::Kind::Text;
    out.text = std::move(decoded);
    return out;
}

// Some page trees (one that names itself among its pages) send Qt 6.4's PDF library round for
// ever while it loads them, holding the lock every PDF call of the process takes. So a PDF is
// first opened, measured and its first page drawn on a thread of its own; one that takes longer
// than this is not shown, and the library, stuck for the rest of the run, is not used again.
constexpr auto kPdfBudget = std::chrono::seconds(3);
std::atomic<bool> pdfLibraryStuck = false;

InspectedDocument pdfWithin(QByteArray bytes)
{
    if (pdfLibraryStuck)
        return {};
    auto result = std::make_shared<std::promise<InspectedDocument>>();
    std::future<InspectedDocument> done = result->get_future();
    std::thread([result, bytes = std::move(bytes)] {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        InspectedDocument out = pdf(buffer);
        result->set_value(std::move(out));
    }).detach();
    if (done.wait_for(kPdfBudget) != std::future_status::ready) {
        pdfLibraryStuck = true;
        return {};
    }
    return done.get();
}

InspectedDocument inspect(QIODevice &device, bool asText)
{
    if (looksLikePdf(device))
        return pdfWithin(device.readAll());
    if (asText)
        return text(device);
    return picture(device);
}

} // namespace

bool pdfLibraryUsable()
{
    return !pdfLibraryStuck;
}

InspectedDocument inspectFile(const QString &path, bool asText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return inspect(file, asText);
}

InspectedDocument inspectBytes(const QByteArray &bytes, bool asText)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return inspect(buffer, asText);
}

} // namespace document_inspector
