#include "pdf_pages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QQuickTextureFactory>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <utility>

// Answers arrive on the workers' thread; this is how they reach a PdfPages that may have gone.
struct PdfPagesLink {
    std::mutex mutex;
    PdfPages *owner = nullptr; // under the mutex

    template <typename F>
    void post(F &&work)
    {
        const std::lock_guard lock(mutex);
        if (owner)
            QMetaObject::invokeMethod(owner, std::forward<F>(work), Qt::QueuedConnection);
    }
};

// A document whose pages may be drawn, by serial: its file, and the pages that could not be.
struct PdfDocumentEntry {
    QString path;
    std::mutex mutex;
    QSet<int> notDrawn; // under the mutex
};

namespace {

struct Documents {
    std::mutex mutex;
    QHash<quint64, std::weak_ptr<PdfDocumentEntry>> bySerial;
    quint64 last = 0;
};

Documents &documents()
{
    static Documents d;
    return d;
}

class PageResponse;

// What the drawing and the response share: the response may go at any time (a page scrolled
// away, the viewer closed); the drawing then has no one to tell.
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
    // Under the job's mutex, from the workers' thread, or at once on the window's.
    void deliver(QImage image)
    {
        m_image = std::move(image);
        if (m_image.isNull())
            m_error = QStringLiteral("page not drawn");
        emit finished();
    }
    // The picture is no longer wanted: a drawing not yet started never starts.
    void cancel() override
    {
        if (ticket)
            pdf_workers::cancel(ticket);
    }
    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    QString errorString() const override { return m_error; }

    std::shared_ptr<PageJob> job;
    pdf_workers::Ticket ticket = 0;

private:
    QImage m_image;
    QString m_error;
};

// The first places found go at once, the rest in batches, so a long document's search does not
// redo the pages' highlights for each page it goes through.
constexpr int kBatchMs = 100;

} // namespace

QQuickImageResponse *PdfPageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    const quint64 serial = id.section(QLatin1Char('/'), 0, 0).toULongLong();
    const int page = id.section(QLatin1Char('/'), 1, 1).toInt();
    std::shared_ptr<PdfDocumentEntry> entry;
    {
        Documents &d = documents();
        const std::lock_guard lock(d.mutex);
        entry = d.bySerial.value(serial).lock();
    }
    auto *response = new PageResponse;
    bool known = false;
    if (entry && requestedSize.isValid() && !requestedSize.isEmpty()) {
        const std::lock_guard lock(entry->mutex);
        known = !entry->notDrawn.contains(page);
    }
    if (!known) {
        response->deliver(QImage());
        return response;
    }
    response->ticket = pdf_workers::draw(entry->path, page, requestedSize,
                                         [job = response->job, entry, page](QImage image) {
        if (image.isNull()) {
            const std::lock_guard lock(entry->mutex);
            entry->notDrawn.insert(page);
        }
        const std::lock_guard lock(job->mutex);
        if (job->response)
            job->response->deliver(std::move(image));
    });
    return response;
}

PdfPages::PdfPages(QObject *parent) : QObject(parent), m_link(std::make_shared<PdfPagesLink>())
{
    m_link->owner = this;
    m_showFound.setSingleShot(true);
    m_showFound.setInterval(kBatchMs);
    connect(&m_showFound, &QTimer::timeout, this, &PdfPages::showFound);
}

PdfPages::~PdfPages()
{
    {
        const std::lock_guard lock(m_link->mutex);
        m_link->owner = nullptr;
    }
    stopSearch();
    for (pdf_workers::Ticket ticket : {m_opening, m_selecting})
        if (ticket)
            pdf_workers::cancel(ticket);
}

void PdfPages::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    stopSearch();
    if (m_opening)
        pdf_workers::cancel(std::exchange(m_opening, 0));
    m_searchString.clear();
    m_results.clear();
    m_currentResult = -1;
    m_nextSelection.reset();
    m_shownSelection = ++m_selectionGeneration;
    m_selection.clear();
    m_selectedText.clear();
    m_selectionPage = -1;
    m_path = source.isLocalFile() ? source.toLocalFile() : QString();
    m_entry = std::make_shared<PdfDocumentEntry>();
    m_entry->path = m_path;
    {
        Documents &d = documents();
        const std::lock_guard lock(d.mutex);
        d.bySerial.removeIf([](const auto &it) { return it.value().expired(); });
        d.bySerial.insert(++d.last, m_entry);
        m_serial = d.last;
    }
    m_largest = {};
    m_pageSizes.clear();
    // The viewer has just opened it to check it: its sizes are known already.
    if (!m_path.isEmpty()) {
        if (const std::optional<QList<QSizeF>> known = pdf_workers::measured(m_path)) {
            setOutline(*known);
        } else {
            // Each answer is told apart from a later request's by its ticket, read on this thread.
            auto mine = std::make_shared<pdf_workers::Ticket>();
            m_opening = pdf_workers::open(m_path, [link = m_link, this, mine](std::optional<QList<QSizeF>> sizes) {
                link->post([this, mine, sizes = std::move(sizes)] { takeOutline(*mine, sizes); });
            });
            *mine = m_opening;
        }
    }
    emit loaded();
    emit searchChanged();
    emit currentResultChanged();
    emit selectionChanged();
    bump();
}

void PdfPages::takeOutline(pdf_workers::Ticket ticket, const std::optional<QList<QSizeF>> &sizes)
{
    if (ticket != m_opening)
        return;
    m_opening = 0;
    if (!sizes)
        return;
    setOutline(*sizes);
    emit loaded();
    bump();
}

void PdfPages::setOutline(const QList<QSizeF> &sizes)
{
    m_pageSizes = sizes;
    m_largest = {};
    for (const QSizeF &s : sizes)
        m_largest = QSizeF(std::max(m_largest.width(), s.width()), std::max(m_largest.height(), s.height()));
}

QString PdfPages::pageSource() const
{
    return m_serial ? QStringLiteral("image://%1/%2").arg(QLatin1String(PdfPageProvider::kName)).arg(m_serial) : QString();
}

void PdfPages::setSearchString(const QString &text)
{
    if (text == m_searchString)
        return;
    stopSearch();
    m_searchString = text;
    m_results.clear();
    if (!text.isEmpty() && pageCount() > 0) {
        auto mine = std::make_shared<pdf_workers::Ticket>();
        m_search = pdf_workers::search(
            m_path, text,
            [link = m_link, this, mine](int page, QList<QList<QRectF>> places) {
                link->post([this, mine, page, places = std::move(places)] { takeFound(*mine, page, places); });
            },
            [link = m_link, this, mine] { link->post([this, mine] { takeSearchDone(*mine); }); });
        *mine = m_search;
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
    if (m_search)
        pdf_workers::cancel(std::exchange(m_search, 0));
    m_arrived.clear();
    m_showFound.stop();
}

void PdfPages::takeFound(pdf_workers::Ticket search, int page, const QList<QList<QRectF>> &places)
{
    if (search != m_search)
        return;
    for (const QList<QRectF> &place : places)
        if (!place.isEmpty())
            m_arrived.append({page, place});
    // As a browser's find bar does: the first place found is shown at once.
    if (m_results.isEmpty())
        showFound();
    else if (!m_showFound.isActive())
        m_showFound.start();
}

void PdfPages::takeSearchDone(pdf_workers::Ticket search)
{
    if (search != m_search)
        return;
    m_search = 0;
    showFound();
}

void PdfPages::showFound()
{
    m_showFound.stop();
    m_results.append(std::exchange(m_arrived, {}));
    emit searchChanged();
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

int PdfPages::placesOn(int page, QList<QRectF> &others, QList<QRectF> &current) const
{
    const auto first = std::lower_bound(m_results.cbegin(), m_results.cend(), page,
                                        [](const Result &r, int p) { return r.page < p; });
    int places = 0;
    for (auto it = first; it != m_results.cend() && it->page == page; ++it, ++places)
        (int(it - m_results.cbegin()) == m_currentResult ? current : others).append(it->rects);
    return places;
}

void PdfPages::select(int page, QPointF from, QPointF to)
{
    if (page < 0 || page >= pageCount())
        return;
    const bool had = hasSelection();
    m_nextSelection = SelectionAsk{page, from, to, ++m_selectionGeneration};
    if (!m_selecting)
        askSelection();
    if (!had)
        emit selectionChanged();
}

void PdfPages::askSelection()
{
    const SelectionAsk ask = *std::exchange(m_nextSelection, std::nullopt);
    m_selecting = pdf_workers::select(m_path, ask.page, ask.from, ask.to,
                                      [link = m_link, this, ask](std::optional<std::pair<QList<QRectF>, QString>> answer) {
        link->post([this, ask, answer = std::move(answer)] { takeSelection(ask, answer); });
    });
}

void PdfPages::takeSelection(const SelectionAsk &ask, const std::optional<std::pair<QList<QRectF>, QString>> &answer)
{
    m_selecting = 0;
    // Any answer newer than the one shown goes up while the mouse still moves; none from before
    // the selection was let go.
    if (answer && ask.generation > m_shownSelection) {
        m_shownSelection = ask.generation;
        m_selectionPage = ask.page;
        m_selection = answer->first;
        m_selectedText = answer->second;
        emit selectionChanged();
        bump();
    }
    if (m_nextSelection) {
        askSelection();
        return;
    }
    if (std::exchange(m_copyWhenSelected, false))
        copySelection();
    emit selectionChanged();
}

void PdfPages::clearSelection()
{
    m_nextSelection.reset();
    m_copyWhenSelected = false;
    m_shownSelection = ++m_selectionGeneration;
    if (m_selectionPage < 0 && m_selectedText.isEmpty()) {
        emit selectionChanged();
        return;
    }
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

void PdfPages::copySelection()
{
    if (m_selecting || m_nextSelection)
        m_copyWhenSelected = true;
    else if (!m_selectedText.isEmpty())
        QGuiApplication::clipboard()->setText(m_selectedText);
}

void PdfPages::bump()
{
    ++m_revision;
    emit revisionChanged();
}
