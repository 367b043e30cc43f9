#include "portal_image_provider.h"

#include "features/shared/infrastructure/portal/portal_client.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QMultiHash>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

class PortalImageResponse;

// What the fetch on the UI thread and the response on QML's image thread share. The response may
// go at any time (a card scrolled away); the fetch then has no one to tell.
struct Job {
    std::mutex mutex;
    PortalImageResponse *response = nullptr; // under the mutex
    std::atomic<bool> cancelled = false;
    // UI thread only.
    QString id;
    QByteArray url;
    QSize requested;
    quint64 exchange = 0;
    // The session the picture was asked for in: once it has ended, nothing more is fetched.
    quint64 session = CurlTransport::session();
    int redirects = 0;
    QPointer<TransferMonitor> counted; // counts the fetch, redirects included, until it ends
};

void fetch(const std::shared_ptr<Job> &job);

// The pictures being fetched and the indicators that follow them, by id; UI thread only.
struct Fetches {
    QHash<QString, QPointer<TransferMonitor>> live;
    QMultiHash<QString, PictureProgress *> watchers;
};

Fetches &fetches()
{
    static Fetches f;
    return f;
}

void fetchCounted(const std::shared_ptr<Job> &job)
{
    if (job->counted)
        return;
    // The application owns it, so that one still counting at exit is freed too.
    job->counted = new TransferMonitor(QCoreApplication::instance());
    Fetches &f = fetches();
    f.live.insert(job->id, job->counted);
    for (PictureProgress *w : f.watchers.values(job->id))
        w->follow(job->counted);
}

// The fetch is over (a picture, a failure or a cancel): its indicators let go of it.
void fetchEnded(const std::shared_ptr<Job> &job)
{
    TransferMonitor *counted = job->counted;
    if (!counted)
        return;
    job->counted = nullptr;
    Fetches &f = fetches();
    if (f.live.value(job->id) == counted)
        f.live.remove(job->id);
    // A newer fetch of the same picture (another size) may already have the indicators.
    for (PictureProgress *w : f.watchers.values(job->id))
        w->ended(counted);
    // The transport may still hold it for the exchange that just ended.
    counted->deleteLater();
}

class PortalImageResponse : public QQuickImageResponse {
public:
    PortalImageResponse(QString id, QByteArray url, QSize requested) : m_job(std::make_shared<Job>())
    {
        m_job->response = this;
        m_job->id = std::move(id);
        m_job->url = std::move(url);
        m_job->requested = requested;
        // The transport lives on the UI thread; the request is made there.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [job = m_job] { fetch(job); }, Qt::QueuedConnection);
    }
    ~PortalImageResponse() override
    {
        const std::lock_guard lock(m_job->mutex);
        m_job->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }
    // A picture nobody waits for any more is not fetched to its end.
    void cancel() override
    {
        m_job->cancelled = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job = m_job] {
                if (job->exchange)
                    CurlTransport::shared().cancel(job->exchange);
                job->exchange = 0;
                fetchEnded(job);
            },
            Qt::QueuedConnection);
    }

    // On this response's own thread: decoding stays off the UI thread.
    void decode(const QByteArray &bytes, const QSize &requested, const QString &error)
    {
        if (error.isEmpty()) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            const QSize original = reader.size();
            // Most formats are decoded whole before they are scaled: a picture that declares
            // a huge size is refused from its header, before anything of that size is allocated.
            if (!PortalImageProvider::fitsInMemory(original)) {
                m_error = QStringLiteral("the picture declares %1 x %2 pixels").arg(original.width()).arg(original.height());
                emit finished();
                return;
            }
            const QSize size = PortalImageProvider::decodedSize(original, requested);
            if (size.isValid())
                reader.setScaledSize(size);
            m_image = reader.read();
            if (m_image.isNull())
                m_error = reader.errorString();
        } else {
            m_error = error;
        }
        emit finished();
    }

private:
    std::shared_ptr<Job> m_job;
    QImage m_image;
    QString m_error;
};

void deliver(const std::shared_ptr<Job> &job, QByteArray bytes, QString error)
{
    const std::lock_guard lock(job->mutex);
    if (PortalImageResponse *response = job->response)
        QMetaObject::invokeMethod(
            response,
            [response, bytes = std::move(bytes), requested = job->requested, error = std::move(error)] {
                response->decode(bytes, requested, error);
            },
            Qt::QueuedConnection);
}

// A GET without a token, redirects followed on the same origin, as for every portal request.
void fetch(const std::shared_ptr<Job> &job)
{
    if (job->cancelled) {
        fetchEnded(job);
        return;
    }
    fetchCounted(job);
    CurlRequest request;
    request.url = job->url;
    request.monitor = job->counted;
    request.session = job->session;
    job->exchange = CurlTransport::shared().start(std::move(request), [job](CurlResult &&result) {
        job->exchange = 0;
        try {
            if (const auto next = portal_detail::redirectTarget(job->url, result, job->redirects)) {
                ++job->redirects;
                job->url = *next;
                fetch(job);
                return;
            }
            QByteArray bytes = portal_detail::readAnswer(result, Expect::Bytes).bytes;
            fetchEnded(job);
            deliver(job, std::move(bytes), QString());
        } catch (const std::exception &e) {
            fetchEnded(job);
            const QString text = QString::fromUtf8(e.what());
            deliver(job, QByteArray(), text.isEmpty() ? QStringLiteral("no picture") : text);
        }
    });
}

} // namespace

QString PortalImageProvider::sourceFor(const QByteArray &url)
{
    return QStringLiteral("image://%1/").arg(QLatin1String(kName))
           + QString::fromLatin1(url.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray PortalImageProvider::urlOf(const QString &id)
{
    return QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QSize PortalImageProvider::decodedSize(const QSize &original, const QSize &requested)
{
    if (!original.isValid() || original.isEmpty())
        return {};
    const int w = requested.width() > 0 ? requested.width() : 0;
    const int h = requested.height() > 0 ? requested.height() : 0;
    if (!w && !h)
        return original;
    const double sx = w ? double(w) / original.width() : 0.0;
    const double sy = h ? double(h) / original.height() : 0.0;
    const double scale = std::min(1.0, std::max(sx, sy));
    return QSize(std::max(1, int(std::ceil(original.width() * scale))),
                 std::max(1, int(std::ceil(original.height() * scale))));
}

bool PortalImageProvider::fitsInMemory(const QSize &original)
{
    return !original.isValid() || qint64(original.width()) * original.height() <= kMaxSourcePixels;
}

QQuickImageResponse *PortalImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new PortalImageResponse(id, urlOf(id), requestedSize);
}

PictureProgress::~PictureProgress()
{
    if (!m_id.isEmpty())
        fetches().watchers.remove(m_id, this);
}

void PictureProgress::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    if (!m_id.isEmpty())
        fetches().watchers.remove(m_id, this);
    m_source = source;
    // The id as the engine hands it to the provider.
    const bool ours = source.scheme() == QLatin1String("image") && source.host() == QLatin1String(PortalImageProvider::kName);
    m_id = ours ? source.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1) : QString();
    setFraction(-1);
    if (!m_id.isEmpty())
        fetches().watchers.insert(m_id, this);
    follow(m_id.isEmpty() ? nullptr : fetches().live.value(m_id).data());
    emit sourceChanged();
}

void PictureProgress::follow(TransferMonitor *monitor)
{
    disconnect(m_counting);
    m_monitor = monitor;
    if (!monitor)
        return;
    // The monitor reads the transport's counters a few times a second while bytes move.
    m_counting = connect(monitor, &TransferMonitor::changed, this, &PictureProgress::readCounts);
    readCounts();
}

void PictureProgress::ended(TransferMonitor *monitor)
{
    if (m_monitor != monitor)
        return;
    follow(nullptr);
    // A picture sent without its length never had a fraction to show.
    if (m_fraction >= 0)
        setFraction(1);
}

void PictureProgress::readCounts()
{
    if (!m_monitor)
        return;
    const int percent = m_monitor->percent();
    setFraction(percent < 0 ? -1 : percent / 100.0);
}

void PictureProgress::setFraction(qreal fraction)
{
    if (qFuzzyCompare(1 + fraction, 1 + m_fraction))
        return;
    m_fraction = fraction;
    emit fractionChanged();
}
