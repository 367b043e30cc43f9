#include "pdf_pages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QQuickTextureFactory>
#include <QThreadPool>
#include <QtPdf/QPdfDocument>
#include <QtPdf/QPdfLink>
#include <QtPdf/QPdfSearchModel>
#include <QtPdf/QPdfSelection>

#include <cmath>
#include <mutex>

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
    delete m_search;
    m_search = nullptr;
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
    for (int page = 0; page < pageCount(); ++page) {
        const QSizeF s = m_document->pagePointSize(page);
        m_largest = QSizeF(std::max(m_largest.width(), s.width()), std::max(m_largest.height(), s.height()));
    }
    m_search = new QPdfSearchModel(this);
    m_search->setDocument(m_document.get());
    const auto changed = [this] {
        // As a browser's find bar does: the first place found is shown at once.
        if (m_currentResult >= resultCount() || (m_currentResult < 0 && resultCount() > 0))
            m_currentResult = resultCount() > 0 ? 0 : -1;
        emit searchChanged();
        bump();
    };
    connect(m_search, &QAbstractItemModel::modelReset, this, changed);
    connect(m_search, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_search, &QAbstractItemModel::rowsRemoved, this, changed);
    emit loaded();
    emit searchChanged();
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
    return page >= 0 && page < pageCount() ? m_document->pagePointSize(page) : QSizeF();
}

QString PdfPages::searchString() const
{
    return m_search ? m_search->searchString() : QString();
}

void PdfPages::setSearchString(const QString &text)
{
    if (!m_search || text == m_search->searchString())
        return;
    m_currentResult = -1;
    m_search->setSearchString(text);
    emit searchChanged();
    bump();
}

int PdfPages::resultCount() const
{
    return m_search ? m_search->rowCount({}) : 0;
}

int PdfPages::currentResultPage() const
{
    return m_search && m_currentResult >= 0 ? m_search->resultAtIndex(m_currentResult).page() : -1;
}

void PdfPages::searchForward()
{
    if (resultCount() == 0)
        return;
    m_currentResult = (m_currentResult + 1) % resultCount();
    emit searchChanged();
    bump();
}

void PdfPages::searchBack()
{
    if (resultCount() == 0)
        return;
    m_currentResult = m_currentResult <= 0 ? resultCount() - 1 : m_currentResult - 1;
    emit searchChanged();
    bump();
}

QVariantList PdfPages::highlights(int page) const
{
    QVariantList out;
    if (!m_search || m_search->searchString().isEmpty())
        return out;
    const QPdfLink current = m_currentResult >= 0 ? m_search->resultAtIndex(m_currentResult) : QPdfLink();
    for (const QPdfLink &link : m_search->resultsOnPage(page)) {
        const bool isCurrent = current.isValid() && current.page() == page && current.rectangles() == link.rectangles();
        for (const QRectF &r : link.rectangles())
            out.append(QVariantMap{{QStringLiteral("rect"), r}, {QStringLiteral("current"), isCurrent}});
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
