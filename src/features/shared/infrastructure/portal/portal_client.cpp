#include "portal_client.h"

#include "curl_transfer.h"
#include "json_read.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryFile>

namespace portal_detail {

static bool isJsonType(const QByteArray &contentType)
{
    // Qt may join a repeated header with ", "; the last one is the answer's own.
    const QByteArray mime = contentType.split(',').last().split(';').first().trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

Decoded decodeBody(const QByteArray &contentType, const QByteArray &body, Expect expect)
{
    if (isJsonType(contentType)) {
        if (body.isEmpty())
            return std::monostate{};
        auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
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

HttpFailure::Kind kindOf(int networkError, int status)
{
    switch (QNetworkReply::NetworkError(networkError)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return HttpFailure::Kind::ConnectionError;
    default:
        break;
    }
    // A status outside 2xx whose reply was read to its end is the server's answer.
    if (status != 0 && (status < 200 || status > 299) && networkError >= 200)
        return HttpFailure::Kind::BadResponse;
    return HttpFailure::Kind::Other;
}

} // namespace portal_detail

QString HttpFailure::describe() const
{
    if (m_kind == Kind::ConnectionError)
        return QStringLiteral("no se pudo conectar con el portal");
    if (m_kind == Kind::Other)
        return QStringLiteral("la conexion se interrumpio");
    QString text = QStringLiteral("estado %1").arg(m_status);
    if (const auto *j = std::get_if<nlohmann::json>(&m_body)) {
        if (j->is_object()) {
            auto it = j->find("detail");
            if (it != j->end() && it->is_string()) {
                QString detail = json_read::toQString(it->get<std::string>()).simplified();
                if (detail.size() > 200)
                    detail = detail.left(200) + QStringLiteral("…");
                text += QStringLiteral(" (%1)").arg(detail);
            }
        }
    }
    return text;
}

PortalClient::PortalClient(QString baseUrl) : m_baseUrl(std::move(baseUrl)), m_nam(std::make_unique<QNetworkAccessManager>())
{
    // The bearer token must never follow a redirect to another host.
    m_nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_nam->setAutoDeleteReplies(false);
}

PortalClient::~PortalClient() = default;

QString PortalClient::pathSegment(const QString &value)
{
    if (value == QLatin1String(".") || value == QLatin1String(".."))
        throw PlainFailure("a path value of dots cannot be sent as one segment");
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
    while (rest.contains(QLatin1String("//")))
        rest.replace(QLatin1String("//"), QLatin1String("/"));
    return pieces[0] + QStringLiteral(":/") + rest;
}

QUrl PortalClient::urlFor(const QString &path) const
{
    return checkedUrl(joinUrl(m_baseUrl, path));
}

QUrl PortalClient::checkedUrl(const QString &text)
{
    const QUrl url(text, QUrl::TolerantMode);
    // Qt resolves dot segments on the way out (also "%2E", and it mistakes "/.a/" for one):
    // a path that would change is refused before anything is sent.
    if (url.adjusted(QUrl::NormalizePathSegments) != url)
        throw PlainFailure("the path would not reach the server as written");
    return url;
}

QNetworkRequest PortalClient::requestFor(const QString &path, const std::optional<QString> &token) const
{
    QNetworkRequest req(urlFor(path));
    if (token)
        req.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    return req;
}

QCoro::Task<PortalAnswer> PortalClient::finish(QNetworkReply *reply, Expect expect)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QByteArray body = reply->readAll();
    const auto error = reply->error();

    if (error != QNetworkReply::NoError) {
        const auto kind = portal_detail::kindOf(error, status);
        Decoded decoded;
        if (kind == HttpFailure::Kind::BadResponse && expect != Expect::Bytes)
            decoded = portal_detail::decodeBody(contentType, body, Expect::Json);
        throw HttpFailure(kind, status, std::move(decoded), reply->errorString().toStdString());
    }
    PortalAnswer answer;
    answer.status = status;
    if (expect == Expect::Bytes)
        answer.bytes = body;
    else if (expect == Expect::JsonText) {
        if (body.isEmpty() || !portal_detail::isJsonType(contentType))
            throw PlainFailure("the answer is not JSON");
        answer.bytes = body;
    } else
        answer.body = portal_detail::decodeBody(contentType, body, expect);
    co_return answer;
}

QCoro::Task<PortalAnswer> PortalClient::get(QString path, QString token, Expect expect)
{
    auto req = requestFor(path, token);
    co_return co_await finish(m_nam->get(req), expect);
}

QCoro::Task<PortalAnswer> PortalClient::deleteResource(QString path, QString token)
{
    auto req = requestFor(path, token);
    co_return co_await finish(m_nam->deleteResource(req), Expect::Json);
}

QCoro::Task<PortalAnswer> PortalClient::postForm(QString path, QList<QPair<QString, QString>> fields)
{
    auto req = requestFor(path, std::nullopt);
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : fields) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multi->append(part);
    }
    QNetworkReply *reply = m_nam->post(req, multi);
    multi->setParent(reply);
    co_return co_await finish(reply, Expect::Json);
}

QCoro::Task<PortalAnswer> PortalClient::sendJson(QByteArray method, QString path, QString token, nlohmann::json body)
{
    auto req = requestFor(path, token);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const std::string text = body.dump();
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    QNetworkReply *reply = method == "PUT" ? m_nam->put(req, bytes)
                           : method == "POST" ? m_nam->post(req, bytes)
                                              : m_nam->sendCustomRequest(req, method, bytes);
    co_return co_await finish(reply, Expect::Json);
}

QCoro::Task<PortalAnswer> PortalClient::uploadFile(QString path, QString token, QString fieldName, QString filePath)
{
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    CurlRequest request;
    request.url = urlFor(path).toEncoded();
    request.authorization = "Bearer " + token.toUtf8();
    request.upload = CurlRequest::Part{fieldName.toUtf8(),
                                       (slash < 0 ? filePath : filePath.mid(slash + 1)).toUtf8(), filePath};

    using Outcome = CurlResult::Outcome;
    const CurlResult result = co_await curlTransfer(std::move(request));
    switch (result.outcome) {
    case Outcome::FileUnreadable:
        throw PlainFailure("the chosen file cannot be read");
    case Outcome::NotConnected:
        throw HttpFailure(HttpFailure::Kind::ConnectionError, 0, std::monostate{}, result.error);
    case Outcome::SinkFailed: // no sink here
    case Outcome::Broken:
        throw HttpFailure(HttpFailure::Kind::Other, result.status, std::monostate{}, result.error);
    case Outcome::Answered:
        break;
    }
    if (result.status < 200 || result.status > 299) {
        Decoded decoded = portal_detail::decodeBody(result.contentType, result.body, Expect::Json);
        throw HttpFailure(HttpFailure::Kind::BadResponse, result.status, std::move(decoded),
                          "the server answered with status " + std::to_string(result.status));
    }
    PortalAnswer answer;
    answer.status = result.status;
    answer.body = portal_detail::decodeBody(result.contentType, result.body, Expect::Json);
    co_return answer;
}

QCoro::Task<QString> PortalClient::downloadToTempFile(QString path, QString token, QString tempDir)
{
    QUrl url = urlFor(path);
    auto temp = std::make_unique<QTemporaryFile>(tempDir + QStringLiteral("/tezo-download-XXXXXX"));
    if (!temp->open())
        throw PlainFailure("no temporary file for the download");

    using Outcome = CurlResult::Outcome;
    for (int redirects = 0;; ++redirects) {
        CurlRequest request;
        request.url = url.toEncoded();
        request.authorization = "Bearer " + token.toUtf8();
        request.sink = temp.get();
        const CurlResult result = co_await curlTransfer(std::move(request));
        switch (result.outcome) {
        case Outcome::SinkFailed:
        case Outcome::FileUnreadable:
            throw PlainFailure("the download could not be written to disk");
        case Outcome::NotConnected:
            throw HttpFailure(HttpFailure::Kind::ConnectionError, 0, std::monostate{}, result.error);
        case Outcome::Broken:
            throw HttpFailure(HttpFailure::Kind::Other, result.status, std::monostate{}, result.error);
        case Outcome::Answered:
            break;
        }
        if (result.status >= 200 && result.status <= 299)
            break;
        if (result.status >= 300 && result.status <= 399 && !result.location.isEmpty()) {
            const QUrl next = QUrl::fromEncoded(result.location, QUrl::StrictMode);
            // The bearer token goes to the portal only, as with every other request.
            if (!portal_detail::sameOrigin(url, next))
                throw HttpFailure(HttpFailure::Kind::Other, result.status, std::monostate{},
                                  "a redirect to another origin is not followed");
            if (redirects >= kMaxRedirects)
                throw HttpFailure(HttpFailure::Kind::Other, result.status, std::monostate{}, "too many redirects");
            url = next;
            continue;
        }
        throw HttpFailure(HttpFailure::Kind::BadResponse, result.status, std::monostate{},
                          "the server answered with status " + std::to_string(result.status));
    }
    if (!temp->flush())
        throw PlainFailure("the download could not be written to disk");
    temp->setAutoRemove(false);
    const QString name = temp->fileName();
    temp->close();
    co_return name;
}
