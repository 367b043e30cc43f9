#pragma once

#include <QPointer>
#include <QQuickAsyncImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class TransferMonitor;

// Preview pictures through the application's one HTTP transport, decoded at the size they are
// shown. Ids are the picture's URL, base64url-encoded so no URL handling on the way rewrites it.
class PortalImageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char *kName = "portal";

    // "image://portal/<id>" for an encoded http(s) URL.
    static QString sourceFor(const QByteArray &url);
    static QByteArray urlOf(const QString &id);
    // The size a picture is decoded at: no larger than asked (either side may be open), covering
    // the asked box so a cropped card is filled, never above the picture's own size.
    static QSize decodedSize(const QSize &original, const QSize &requested);
    // A photograph of a good camera passes (about 40 million pixels); a picture declaring more
    // is not decoded at all. A size the header does not tell is left to the decoder's own limit.
    static constexpr qint64 kMaxSourcePixels = qint64(40) << 20;
    static bool fitsInMemory(const QSize &original);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};

// How much of one preview picture has arrived, for the indicator over it while it loads: an image
// response has no progress of its own, so the provider tells these what its fetch has counted.
class PictureProgress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The picture's source as its Image has it ("image://portal/...").
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // 0 to 1 once the picture's length is known; -1 before, and throughout when the portal sends
    // the picture without its length.
    Q_PROPERTY(qreal fraction READ fraction NOTIFY fractionChanged)
public:
    explicit PictureProgress(QObject *parent = nullptr) : QObject(parent) {}
    ~PictureProgress() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    qreal fraction() const { return m_fraction; }

    // The provider's side, on the UI thread: the picture's fetch is counted there (null: none).
    void follow(TransferMonitor *monitor);
    void ended(TransferMonitor *monitor);
    void readCounts();

signals:
    void sourceChanged();
    void fractionChanged();

private:
    void setFraction(qreal fraction);

    QUrl m_source;
    QString m_id;
    QPointer<TransferMonitor> m_monitor;
    QMetaObject::Connection m_counting;
    qreal m_fraction = -1;
};
