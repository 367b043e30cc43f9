#include "portal_image_provider.h"

#include "features/shared/infrastructure/portal/portal_client.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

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
    QByteArray url;
    QSize requested;
    quint64 exchange = 0;
    int redirects = 0;
};

void fetch(const std::shared_ptr<Job> &job);

class PortalImageResponse : public QQuickImageResponse {
public:
    PortalImageResponse(QByteArray url, QSize requested) : m_job(std::make_shared<Job>())
    {
        m_job->response = this;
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
    if (job->cancelled)
        return;
    CurlRequest request;
    request.url = job->url;
    job->exchange = CurlTransport::shared().start(std::move(request), [job](CurlResult &&result) {
        job->exchange = 0;
        try {
            if (const auto next = portal_detail::redirectTarget(job->url, result, job->redirects)) {
                ++job->redirects;
                job->url = *next;
                fetch(job);
                return;
            }
            deliver(job, portal_detail::readAnswer(result, Expect::Bytes).bytes, QString());
        } catch (const std::exception &e) {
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
    return new PortalImageResponse(urlOf(id), requestedSize);
}
