// Any value placed into a path travels as one segment and comes back whole, or is refused
// before anything is sent; joining never leaves a "//" after the scheme.
#include "features/shared/infrastructure/portal/portal_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString value = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString base = QStringLiteral("http://127.0.0.1:8000/");
    QString segment;
    try {
        segment = PortalClient::pathSegment(value);
    } catch (const PlainFailure &) {
        if (value != QLatin1String(".") && value != QLatin1String(".."))
            abort();
        return 0;
    }
    if (segment.contains(QLatin1Char('/')) || segment.contains(QLatin1Char('?')) || segment.contains(QLatin1Char('#')))
        abort();
    const QString joined = PortalClient::joinUrl(base, QStringLiteral("/vendrales/get_fichas/") + segment);
    if (joined.mid(7).contains(QLatin1String("//")))
        abort();
    try {
        const QUrl url = PortalClient::checkedUrl(joined);
        const QString path = url.path(QUrl::FullyEncoded);
        const QString prefix = QStringLiteral("/vendrales/get_fichas/");
        if (!path.startsWith(prefix) || url.hasQuery() || url.hasFragment())
            abort();
        const QString last = path.mid(prefix.size());
        if (last.contains(QLatin1Char('/')) || QUrl::fromPercentEncoding(last.toLatin1()) != value)
            abort();
    } catch (const PlainFailure &) {
        // Refused locally: a path Qt would rewrite is never sent.
    }
    // Any path text after the base keeps the request on the base's host.
    if (!value.startsWith(QLatin1String("http:")) && !value.startsWith(QLatin1String("https:"))) {
        const QUrl any(PortalClient::joinUrl(base, value), QUrl::TolerantMode);
        if (any.isValid() && (any.host() != QLatin1String("127.0.0.1") || any.port() != 8000))
            abort();
    }
    return 0;
}
