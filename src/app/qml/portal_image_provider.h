#pragma once

#include <QQuickAsyncImageProvider>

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
