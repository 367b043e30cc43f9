// What the client makes of text: URLs as they travel, answers as they are read, failures as
// they are told. No exchange happens here.
#include "portal_client.h"

#include "json_read.h"

#include <cstring>

namespace portal_detail {

// Parameters are cut off and case is ignored: "text/html, Application/JSON; charset=utf-8" gives
// "application/json". A suffix such as "application/problem+json" counts too, while a missing type
// does not.
bool isJsonType(const QByteArray &contentType)
{
    // Qt may join a repeated header with ", "; the last one is the answer's own.
    const QByteArray mime = contentType.split(',').last().split(';').first().trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

// The content type decides first, then what is expected. An empty JSON answer decodes to nothing
// whatever is expected; an empty answer of another type is nothing for a List but an empty text
// otherwise.
Decoded decodeBody(const QByteArray &contentType, const QByteArray &body, Expect expect)
{
    if (isJsonType(contentType)) {
        if (body.isEmpty())
            return std::monostate{};
        auto parsed = json_read::parseBounded(std::string_view(body.constData(), std::size_t(body.size())));
        // Also met by valid JSON that goes past the parser's limits. The status is unknown here,
        // hence the 0.
        if (parsed.is_discarded())
            throw HttpFailure(HttpFailure::Kind::Other, 0, std::monostate{}, "the answer is not valid JSON");
        return parsed;
    }
    if (body.isEmpty() && expect == Expect::List)
        return std::monostate{};
    if (expect == Expect::List)
        throw PlainFailure("a text answer is not a list");
    return QString::fromUtf8(body);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return b.isValid() && a.scheme() == b.scheme() && a.host() == b.host()
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

void throwIfFailed(const CurlResult &result)
{
    using Outcome = CurlResult::Outcome;
    switch (result.outcome) {
    case Outcome::FileUnreadable:
        throw PlainFailure("the chosen file cannot be read");
    case Outcome::SinkFailed:
        throw PlainFailure("the answer could not be written to disk");
    case Outcome::NotConnected:
        throw HttpFailure(HttpFailure::Kind::ConnectionError, 0, std::monostate{}, result.error);
    case Outcome::Broken:
        throw HttpFailure(HttpFailure::Kind::Other, result.status, std::monostate{}, result.error);
    case Outcome::Cancelled:
        throw TransferCancelled();
    // Returns for any status, a 500 included; readAnswer judges that.
    case Outcome::Answered:
        break;
    }
}

PortalAnswer readAnswer(const CurlResult &result, Expect expect)
{
    throwIfFailed(result);
    if (result.status < 200 || result.status > 299) {
        Decoded decoded;
        // Decoded as Json even when a List is expected, so that a text error page still ends as a
        // BadResponse with its status and not as "not a list". For Bytes the failure carries no
        // body.
        if (expect != Expect::Bytes)
            decoded = decodeBody(result.contentType, result.body, Expect::Json);
        throw HttpFailure(HttpFailure::Kind::BadResponse, result.status, std::move(decoded),
                          "the server answered with status " + std::to_string(result.status));
    }
    PortalAnswer answer;
    answer.status = result.status;
    if (expect == Expect::Bytes)
        answer.bytes = result.body;
    else if (expect == Expect::JsonText) {
        // Only the declared type is checked; malformed JSON comes to light in the reader that
        // parses the bytes.
        if (result.body.isEmpty() || !isJsonType(result.contentType))
            throw PlainFailure("the answer is not JSON");
        answer.bytes = result.body;
    } else {
        // Only an HttpFailure is given the status; the PlainFailure for a text in place of a list
        // passes through unchanged.
        try {
            answer.body = decodeBody(result.contentType, result.body, expect);
        } catch (const HttpFailure &f) {
            // The portal did answer with success: the status says so to whoever must tell it.
            throw HttpFailure(f.kind(), result.status, std::monostate{}, f.what());
        }
    }
    return answer;
}

std::optional<QString> textDetail(const nlohmann::json &body)
{
    if (!body.is_object())
        return std::nullopt;
    const auto it = body.find("detail");
    if (it == body.end() || !it->is_string())
        return std::nullopt;
    return json_read::toQString(it->get<std::string>());
}

// Compares with the URL just requested, not the base URL. As each hop must keep the origin of the
// one before, the whole chain stays on the first one. A relative location has no scheme and so
// counts as another origin.
std::optional<QByteArray> redirectTarget(const QByteArray &url, const CurlResult &result, int redirectsSoFar)
{
    // A 3xx without a location, such as a 304, is no redirect: it goes back to the caller, where
    // readAnswer fails it.
    const bool redirect = result.outcome == CurlResult::Outcome::Answered && result.status >= 300
                          && result.status <= 399 && !result.location.isEmpty();
    if (!redirect)
        return std::nullopt;
    // The next request line is made of it: nothing in it may end that line or split it.
    for (const char c : result.location)
        if (uchar(c) <= ' ' || uchar(c) == 0x7F)
            throw HttpFailure(HttpFailure::Kind::Other, result.status, std::monostate{},
                              "a redirect to a location with a control character is not followed");
    // The bearer token goes to the portal only.
    if (!sameOrigin(QUrl::fromEncoded(url), QUrl::fromEncoded(result.location, QUrl::StrictMode)))
        throw HttpFailure(HttpFailure::Kind::Other, result.status, std::monostate{},
                          "a redirect to another origin is not followed");
    if (redirectsSoFar >= PortalClient::kMaxRedirects)
        throw HttpFailure(HttpFailure::Kind::Other, result.status, std::monostate{}, "too many redirects");
    return result.location;
}

} // namespace portal_detail

// The status shows only for a BadResponse: a 404 with the detail "no existe" reads "estado 404 (no
// existe)". Line breaks in the detail become single spaces, and it is cut after 200 characters.
QString HttpFailure::describe() const
{
    if (m_kind == Kind::ConnectionError)
        return QStringLiteral("no se pudo conectar con el portal");
    if (m_kind == Kind::Other)
        return QStringLiteral("la conexion se interrumpio");
    QString text = QStringLiteral("estado %1").arg(m_status);
    if (const auto *j = std::get_if<nlohmann::json>(&m_body)) {
        if (std::optional<QString> detail = portal_detail::textDetail(*j)) {
            *detail = detail->simplified();
            if (detail->size() > 200)
                *detail = detail->left(200) + QStringLiteral("…");
            text += QStringLiteral(" (%1)").arg(*detail);
        }
    }
    return text;
}

QString PortalClient::pathSegment(const QString &value)
{
    // Dots are unreserved and would travel as they are, where they mean "here" and "up".
    if (value == QLatin1String("."))
        return QStringLiteral("%2E");
    if (value == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    // Reserved characters are encoded too, so a value cannot open a new segment or a query: "a/b
    // c" becomes "a%2Fb%20c". encodeUrl later keeps these escapes as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString PortalClient::joinUrl(const QString &baseUrl, const QString &path)
{
    if (path.startsWith(QLatin1String("http:")) || path.startsWith(QLatin1String("https:")))
        return path;
    const QString text = baseUrl + path;
    const QStringList pieces = text.split(QStringLiteral(":/"));
    if (pieces.size() != 2)
        return text;
    QString rest = pieces[1];
    // One pass is not enough: "///" becomes "//" first and "/" only on the next.
    while (rest.contains(QLatin1String("//")))
        rest.replace(QLatin1String("//"), QLatin1String("/"));
    return pieces[0] + QStringLiteral(":/") + rest;
}

namespace {

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters that stand in a URL as they are (RFC 3986 unreserved and reserved).
bool mayStand(uchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the closing zero of its list, so a zero byte has to be ruled out first.
    // "%" is not in the list because encodeUrl decides on it by what follows.
    return c && std::strchr("-._~:/?#[]@!$&'()*+,;=", c);
}

// RFC 3986 remove_dot_segments on literal segments only; "%2E" is a value, not a dot.
QByteArray removeDotSegments(const QByteArray &path)
{
    // "/a/b/../c" splits into "", "a", "b", "..", "c"; the ".." drops "b", and the join gives
    // "/a/c".
    QList<QByteArray> out;
    const QList<QByteArray> segments = path.split('/');
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QByteArray &segment = segments[i];
        const bool last = i == segments.size() - 1;
        // A dot segment at the end leaves an empty piece, which keeps the closing slash: "/a/."
        // becomes "/a/".
        if (segment == ".") {
            if (last)
                out.append(QByteArray());
        } else if (segment == "..") {
            // The first piece is the empty one before the leading "/" and must stay, so ".."
            // cannot climb above the root: "/../x" gives "/x".
            if (out.size() > 1)
                out.removeLast();
            if (last)
                out.append(QByteArray());
        } else {
            out.append(segment);
        }
    }
    return out.join('/');
}

} // namespace

QByteArray PortalClient::encodeUrl(const QString &text)
{
    QByteArray encoded;
    const QByteArray utf8 = text.toUtf8();
    encoded.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const uchar c = uchar(utf8[i]);
        // A complete escape is kept, so nothing is encoded twice, while a stray "%" becomes "%25":
        // "50%" travels as "50%25".
        if (c == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2]))
            encoded.append(char(c));
        else if (c != '%' && mayStand(c))
            encoded.append(char(c));
        else
            encoded.append('%').append(QByteArray::number(c, 16).rightJustified(2, '0').toUpper());
    }
    // The fragment stays with the reader; it never travels.
    if (const qsizetype hash = encoded.indexOf('#'); hash >= 0)
        encoded.truncate(hash);
    // The path runs from the first "/" after "scheme://authority" to the query.
    const qsizetype scheme = encoded.indexOf("://");
    // The 3 skips "://" itself. Without a scheme or a path there are no segments to resolve, and
    // the encoded text is returned as it is.
    const qsizetype pathStart = scheme < 0 ? -1 : encoded.indexOf('/', scheme + 3);
    if (pathStart < 0)
        return encoded;
    // The query is set apart because dots in it are data: "/a?x=/../b" keeps its "..".
    qsizetype queryStart = encoded.indexOf('?', pathStart);
    if (queryStart < 0)
        queryStart = encoded.size();
    return encoded.left(pathStart) + removeDotSegments(encoded.mid(pathStart, queryStart - pathStart))
           + encoded.mid(queryStart);
}
