#include "pdf_worker.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtPdf/QPdfDocument>
#include <QtPdf/QPdfLink>
#include <QtPdf/QPdfSearchModel>
#include <QtPdf/QPdfSelection>

#include <cmath>

using namespace pdf_protocol;

namespace {

// A long search or measure says it is still alive this often, so the client's deadline is on
// going quiet, not on the document's length.
constexpr qint64 kProgressMs = 200;

} // namespace

PdfWorker::PdfWorker(std::function<void(const QByteArray &)> send, std::function<bool(quint64)> interrupted)
    : m_send(std::move(send)), m_interrupted(std::move(interrupted))
{
}

PdfWorker::~PdfWorker() = default;

void PdfWorker::reply(Reply r)
{
    m_send(encode(r));
}

bool PdfWorker::load(const QString &path)
{
    if (m_document && path == m_path)
        return m_document->status() == QPdfDocument::Status::Ready;
    m_document = std::make_unique<QPdfDocument>();
    m_path = path;
    m_document->load(path);
    return m_document->status() == QPdfDocument::Status::Ready;
}

void PdfWorker::handle(const Request &request)
{
    switch (request.kind) {
    case RequestKind::Open:
        open(request);
        break;
    case RequestKind::Draw:
        draw(request);
        break;
    case RequestKind::Search:
        search(request);
        break;
    case RequestKind::Select:
        select(request);
        break;
    case RequestKind::Cancel:
        // Only heard between the pages of a search; at any other time there is nothing to stop.
        break;
    }
}

void PdfWorker::open(const Request &request)
{
    // Opened anew: a page that once failed to draw leaves nothing behind for the next look.
    m_document.reset();
    if (!load(request.path)) {
        reply({.kind = ReplyKind::Failed, .id = request.id});
        return;
    }
    const int pages = m_document->pageCount();
    if (pages <= 0 || pages > kMaxPages) {
        reply({.kind = ReplyKind::Failed, .id = request.id});
        return;
    }
    Reply opened{.kind = ReplyKind::Opened, .id = request.id};
    opened.pageSizes.reserve(pages);
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (int page = 0; page < pages; ++page) {
        const QSizeF size = m_document->pagePointSize(page);
        // A page of no size cannot be laid out, nor one larger than a PDF page can be.
        if (!(size.width() >= 1 && size.height() >= 1 && size.width() <= 1e6 && size.height() <= 1e6)) {
            reply({.kind = ReplyKind::Failed, .id = request.id});
            return;
        }
        opened.pageSizes.append(size);
        if (sinceProgress.elapsed() >= kProgressMs) {
            reply({.kind = ReplyKind::Progress, .id = request.id, .count = page + 1});
            sinceProgress.restart();
        }
    }
    // The first page drawn small: a document whose first page cannot be drawn is not one to show.
    if (m_document->render(0, QSize(24, 32)).isNull()) {
        reply({.kind = ReplyKind::Failed, .id = request.id});
        return;
    }
    reply(std::move(opened));
}

void PdfWorker::draw(const Request &request)
{
    if (!load(request.path) || request.page < 0 || request.page >= m_document->pageCount()
        || request.size.width() <= 0 || request.size.height() <= 0) {
        reply({.kind = ReplyKind::Failed, .id = request.id});
        return;
    }
    QSizeF size = request.size;
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        size.scale(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
    const double pixels = size.width() * size.height();
    if (pixels > double(kMaxPixels))
        size *= std::sqrt(double(kMaxPixels) / pixels);
    const QSize pictureSize = size.toSize().expandedTo(QSize(1, 1));
    QImage image = m_document->render(request.page, pictureSize);
    if (image.isNull()) {
        reply({.kind = ReplyKind::Failed, .id = request.id});
        return;
    }
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    Reply picture{.kind = ReplyKind::Picture, .id = request.id};
    picture.size = image.size();
    picture.bytesPerLine = int(image.bytesPerLine());
    picture.pixels = QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    reply(std::move(picture));
}

void PdfWorker::search(const Request &request)
{
    // The library's search goes round for ever on a control character; none is in a page's text.
    QString text = request.text;
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control || c.isNull(); });
    if (!load(request.path) || text.trimmed().isEmpty()) {
        reply({.kind = ReplyKind::Done, .id = request.id});
        return;
    }
    QPdfSearchModel model;
    model.setDocument(m_document.get());
    model.setSearchString(text);
    const int pages = m_document->pageCount();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    for (int page = 0; page < pages; ++page) {
        if (m_interrupted(request.id))
            break;
        Reply found{.kind = ReplyKind::Found, .id = request.id, .page = page};
        for (const QPdfLink &link : model.resultsOnPage(page))
            if (!link.rectangles().isEmpty())
                found.found.append(link.rectangles());
        if (!found.found.isEmpty()) {
            reply(std::move(found));
            sinceProgress.restart();
        } else if (sinceProgress.elapsed() >= kProgressMs) {
            reply({.kind = ReplyKind::Progress, .id = request.id, .count = page + 1});
            sinceProgress.restart();
        }
    }
    reply({.kind = ReplyKind::Done, .id = request.id});
}

void PdfWorker::select(const Request &request)
{
    if (!load(request.path) || request.page < 0 || request.page >= m_document->pageCount()) {
        reply({.kind = ReplyKind::Failed, .id = request.id});
        return;
    }
    const QPdfSelection selection = m_document->getSelection(request.page, request.from, request.to);
    Reply selected{.kind = ReplyKind::Selection, .id = request.id};
    for (const QPolygonF &p : selection.bounds())
        selected.rects.append(p.boundingRect());
    selected.text = selection.text();
    reply(std::move(selected));
}
