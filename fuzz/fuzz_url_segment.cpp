// Any value placed into a path travels as one segment and arrives whole, dots included; joining
// never leaves a "//" after the scheme, and no path text leaves the base's host.
#include "features/shared/infrastructure/portal/portal_client.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString base = QStringLiteral("http://127.0.0.1:8000/");
    const QString segment = PortalClient::pathSegment(value);
    if (segment.contains(QLatin1Char('/')) || segment.contains(QLatin1Char('?')) || segment.contains(QLatin1Char('#')))
        abort();
    const QString joined = PortalClient::joinUrl(base, QStringLiteral("/vendrales/get_fichas/") + segment);
    if (joined.mid(7).contains(QLatin1String("//")))
        abort();
    const QByteArray wire = PortalClient::encodeUrl(joined);
    const QByteArray prefix = "http://127.0.0.1:8000/vendrales/get_fichas/";
    if (!wire.startsWith(prefix))
        abort();
    const QByteArray last = wire.mid(prefix.size());
    if (last.contains('/') || last.contains('?') || last.contains('#') || QByteArray::fromPercentEncoding(last) != value.toUtf8())
        abort();
    // What goes out is already encoded: encoding again changes nothing.
    if (PortalClient::encodeUrl(QString::fromLatin1(wire)) != wire)
        abort();
    // Any path text after the base keeps the request on the base's host.
    if (!value.startsWith(QLatin1String("http:")) && !value.startsWith(QLatin1String("https:"))) {
        const QUrl any = QUrl::fromEncoded(PortalClient::encodeUrl(PortalClient::joinUrl(base, value)));
        if (any.isValid() && (any.host() != QLatin1String("127.0.0.1") || any.port() != 8000))
            abort();
    }
    return 0;
}
