#include "pdf_pages.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QQuickTextureFactory>
#include <QThreadPool>
#include <QtPdf/QPdfDocument>
#include <QtPdf/QPdfLink>
#include <QtPdf/QPdfSearchModel>
#include <QtPdf/QPdfSelection>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

// What a search on the pool and its PdfPages share: the PdfPages may go, or start another
// search, at any time; the search then stops at its next page and tells no one.
struct PdfSearchJob {
    std::atomic_bool stopped = false;
    std::mutex mutex;
    PdfPages *owner = nullptr; // under the mutex
};

namespace {

// The documents pages may be drawn from, by serial; a drawing takes a strong hold of its own.
struct Documents {
    std::mutex mutex;
    QHash<quint64, std::weak_ptr<QPdfDocument>> bySerial;
    quint64 last = 0;
};

Documents &documents()
{
    static Documents d;
    return d;
}

std::shared_ptr<QPdfDocument> documentFor(quint64 serial)
{
    Documents &d = documents();
    const std::lock_guard lock(d.mutex);
    return d.bySerial.value(serial).lock();
}

class PageResponse;

// What the drawing on the pool and the response share: the response may go at any time (a page
// scrolled away, the viewer closed); the drawing then has no one to tell.
struct PageJob {
    std::mutex mutex;
    PageResponse *response = nullptr; // under the mutex
};

class PageResponse : public QQuickImageResponse {
public:
    PageResponse() : job(std::make_shared<PageJob>()) { job->response = this; }
    ~PageResponse() override
    {
        const std::lock_guard lock(job->mutex);
        job->response = nullptr;
    }
    // Under the job's mutex, from the drawing's thread.
    void deliver(QImage image)
    {
        m_image = std::move(image);
        if (m_image.isNull())
            m_error = QStringLiteral("page not drawn");
        emit finished();
    }
    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    QString errorString() const override { return m_error; }

    std::shared_ptr<PageJob> job;

private:
    QImage m_image;
    QString m_error;
};

QImage draw(const std::shared_ptr<QPdfDocument> &document, int page, QSize requested)
{
    if (!document || page < 0 || page >= document->pageCount())
        return {};
    QSize size = requested.isValid() && !requested.isEmpty() ? requested : document->pagePointSize(page).toSize();
    const double pixels = double(size.width()) * size.height();
    if (pixels > double(PdfPageProvider::kMaxPixels))
        size = (QSizeF(size) * std::sqrt(double(PdfPageProvider::kMaxPixels) / pixels)).toSize();
    return size.isEmpty() ? QImage() : document->render(page, size);
}

// One search at a time, apart from the drawings so that it does not wait behind a quickly moved
// view's pages; the library takes one call at a time from either.
QThreadPool *searchPool()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

// The first places found go at once, the rest in batches, so a long document's search does not
// redo the pages' highlights for each page it goes through.
constexpr qint64 kBatchMs = 100;

} // namespace

QQuickImageResponse *PdfPageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    const quint64 serial = id.section(QLatin1Char('/'), 0, 0).toULongLong();
    const int page = id.section(QLatin1Char('/'), 1, 1).toInt();
    // One page drawn at a time: the PDF library takes one call at a time anyway, and each drawing
    // holds a page's pixels twice (the library's and ours) while a view moved quickly asks for many.
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    auto *response = new PageResponse;
    pool->start([job = response->job, document = documentFor(serial), page, requestedSize] {
        QImage image = draw(document, page, requestedSize);
        const std::lock_guard lock(job->mutex);
        if (job->response)
            job->response->deliver(std::move(image));
    });
    return response;
}

PdfPages::PdfPages(QObject *parent) : QObject(parent) {}

PdfPages::~PdfPages()
{
    stopSearch();
    if (m_serial) {
        Documents &d = documents();
        const std::lock_guard lock(d.mutex);
        d.bySerial.remove(m_serial);
    }
}

void PdfPages::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    stopSearch();
    m_searchString.clear();
    m_results.clear();
    m_currentResult = -1;
    m_selection.clear();
    m_selectedText.clear();
    m_selectionPage = -1;
    {
        Documents &d = documents();
        const std::lock_guard lock(d.mutex);
        if (m_serial)
            d.bySerial.remove(m_serial);
        m_serial = ++d.last;
        m_document = std::make_shared<QPdfDocument>();
        d.bySerial.insert(m_serial, m_document);
    }
    if (source.isLocalFile())
        m_document->load(source.toLocalFile());
    m_largest = {};
    m_pageSizes.clear();
    for (int page = 0; page < pageCount(); ++page) {
        const QSizeF s = m_document->pagePointSize(page);
        m_pageSizes.append(s);
        m_largest = QSizeF(std::max(m_largest.width(), s.width()), std::max(m_largest.height(), s.height()));
    }
    emit loaded();
    emit searchChanged();
    emit currentResultChanged();
    emit selectionChanged();
    bump();
}

int PdfPages::pageCount() const
{
    return m_document && m_document->status() == QPdfDocument::Status::Ready ? m_document->pageCount() : 0;
}

QString PdfPages::pageSource() const
{
    return m_serial ? QStringLiteral("image://%1/%2").arg(QLatin1String(PdfPageProvider::kName)).arg(m_serial) : QString();
}

QSizeF PdfPages::pageSize(int page) const
{
    // Measured once: asking the library would wait for a page being drawn or searched.
    return m_pageSizes.value(page);
}

void PdfPages::setSearchString(const QString &text)
{
    if (text == m_searchString)
        return;
    stopSearch();
    m_searchString = text;
    m_results.clear();
    if (!text.isEmpty() && pageCount() > 0) {
        m_searchJob = std::make_shared<PdfSearchJob>();
        m_searchJob->owner = this;
        searchPool()->start([document = m_document, text, job = m_searchJob] { runSearch(document, text, job); });
    }
    const bool hadCurrent = m_currentResult >= 0;
    m_currentResult = -1;
    emit searchChanged();
    if (hadCurrent)
        emit currentResultChanged();
    bump();
}

void PdfPages::stopSearch()
{
    const std::shared_ptr<PdfSearchJob> job = std::exchange(m_searchJob, nullptr);
    if (!job)
        return;
    job->stopped = true;
    const std::lock_guard lock(job->mutex);
    job->owner = nullptr;
}

// On the search pool. The library's own search, made and used on this thread only.
void PdfPages::runSearch(const std::shared_ptr<QPdfDocument> &document, const QString &text,
                         const std::shared_ptr<PdfSearchJob> &job)
{
    QPdfSearchModel model;
    model.setDocument(document.get());
    model.setSearchString(text);
    QList<Result> found;
    bool sentAny = false;
    QElapsedTimer sinceSent;
    sinceSent.start();
    const int pages = document->pageCount();
    for (int page = 0; page < pages && !job->stopped; ++page) {
        for (const QPdfLink &link : model.resultsOnPage(page))
            if (!link.rectangles().isEmpty())
                found.append({page, link.rectangles()});
        const bool done = page + 1 == pages;
        if (!done && (found.isEmpty() || (sentAny && sinceSent.elapsed() < kBatchMs)))
            continue;
        const std::lock_guard lock(job->mutex);
        if (PdfPages *owner = job->owner)
            QMetaObject::invokeMethod(
                owner, [owner, job, found = std::exchange(found, {}), done] { owner->takeResults(job, found, done); },
                Qt::QueuedConnection);
        sentAny = true;
        sinceSent.restart();
    }
}

void PdfPages::takeResults(const std::shared_ptr<PdfSearchJob> &job, const QList<Result> &found, bool done)
{
    if (job != m_searchJob)
        return;
    m_results.append(found);
    if (done)
        m_searchJob.reset();
    emit searchChanged();
    // As a browser's find bar does: the first place found is shown at once.
    if (m_currentResult < 0 && !m_results.isEmpty()) {
        m_currentResult = 0;
        emit currentResultChanged();
    }
    bump();
}

int PdfPages::currentResultPage() const
{
    return m_currentResult >= 0 ? m_results.at(m_currentResult).page : -1;
}

QRectF PdfPages::currentResultRect() const
{
    QRectF out;
    if (m_currentResult >= 0)
        for (const QRectF &r : m_results.at(m_currentResult).rects)
            out = out.united(r);
    return out;
}

void PdfPages::searchForward()
{
    if (m_results.isEmpty())
        return;
    m_currentResult = (m_currentResult + 1) % resultCount();
    emit currentResultChanged();
    bump();
}

void PdfPages::searchBack()
{
    if (m_results.isEmpty())
        return;
    m_currentResult = m_currentResult <= 0 ? resultCount() - 1 : m_currentResult - 1;
    emit currentResultChanged();
    bump();
}

QVariantList PdfPages::highlights(int page) const
{
    QVariantList out;
    const auto first = std::lower_bound(m_results.cbegin(), m_results.cend(), page,
                                        [](const Result &r, int p) { return r.page < p; });
    for (auto it = first; it != m_results.cend() && it->page == page; ++it) {
        const int result = int(it - m_results.cbegin());
        for (const QRectF &r : it->rects)
            out.append(QVariantMap{{QStringLiteral("rect"), r},
                                   {QStringLiteral("result"), result},
                                   {QStringLiteral("current"), result == m_currentResult}});
    }
    return out;
}

void PdfPages::select(int page, QPointF from, QPointF to)
{
    if (!m_document || page < 0 || page >= pageCount())
        return;
    const QPdfSelection selection = m_document->getSelection(page, from, to);
    m_selectionPage = page;
    m_selection.clear();
    for (const QPolygonF &p : selection.bounds())
        m_selection.append(p.boundingRect());
    m_selectedText = selection.text();
    emit selectionChanged();
    bump();
}

void PdfPages::clearSelection()
{
    if (m_selectionPage < 0 && m_selectedText.isEmpty())
        return;
    m_selectionPage = -1;
    m_selection.clear();
    m_selectedText.clear();
    emit selectionChanged();
    bump();
}

QVariantList PdfPages::selectionRects(int page) const
{
    QVariantList out;
    if (page == m_selectionPage)
        for (const QRectF &r : m_selection)
            out.append(r);
    return out;
}

void PdfPages::copySelection() const
{
    if (!m_selectedText.isEmpty())
        QGuiApplication::clipboard()->setText(m_selectedText);
}

void PdfPages::bump()
{
    ++m_revision;
    emit revisionChanged();
}
