/*
 * Sends HTTP requests to the portal as coroutines and turns each outcome into a PortalAnswer, a
 * temporary file's name or an exception. A method fills a CurlRequest, send() hands it to
 * curlTransfer and looks for a 401, and readAnswer judges the status and decodes the body. GETs
 * and downloads go through getFollowingRedirects, the other requests through sendForAnswer. The
 * clients share one observer for 401 answers, which must be set before the requests it is to hear
 * about.
 */
#include "portal_client.h"

#include "curl_transfer.h"
#include "json_read.h"

#include <QCoreApplication>
#include <QTemporaryFile>


// A local static is built on first use, so start-up order does not matter. While it is empty, a
// 401 is reported to nobody.
static std::function<void(const QString &, const QString &)> &unauthorizedObserver()
{
    static std::function<void(const QString &, const QString &)> observer;
    return observer;
}

void PortalClient::setUnauthorizedObserver(std::function<void(const QString &, const QString &)> observer)
{
    unauthorizedObserver() = std::move(observer);
}

// A request with a token answered 401: the token is no longer good anywhere.
static void reportUnauthorized(const CurlResult &result, const QByteArray &authorization)
{
    if (result.outcome != CurlResult::Outcome::Answered || result.status != 401 || !unauthorizedObserver())
        return;
    // Stays empty when the answer is malformed: parseBounded gives a discarded value, in which
    // textDetail finds no object.
    QString detail;
    if (portal_detail::isJsonType(result.contentType))
        detail = portal_detail::textDetail(json_read::parseBounded(
                                               std::string_view(result.body.constData(), std::size_t(result.body.size()))))
                     .value_or(QString());
    static const QByteArray scheme = "Bearer ";
    const QByteArray token = authorization.startsWith(scheme) ? authorization.mid(scheme.size()) : QByteArray();
    unauthorizedObserver()(detail, QString::fromUtf8(token));
}

// Every exchange of the client passes here: one that carried a token and met a 401 is reported.
static QCoro::Task<CurlResult> send(CurlRequest request)
{
    // Copied first, because the request is moved away on the next line.
    const QByteArray authorization = request.authorization;
    CurlResult result = co_await curlTransfer(std::move(request));
    // Runs before the caller sees the result, so the observer has been told by the time readAnswer
    // throws. The sign-in form carries no token, so its 401 stays with its caller.
    if (!authorization.isEmpty())
        reportUnauthorized(result, authorization);
    co_return result;
}

// A request whose answer is read as JSON (or text), redirects not followed.
static QCoro::Task<PortalAnswer> sendForAnswer(CurlRequest request)
{
    // Nothing here asks redirectTarget, so a 302 reaches readAnswer as a status outside 2xx and
    // fails as a BadResponse.
    const CurlResult result = co_await send(std::move(request));
    co_return portal_detail::readAnswer(result, Expect::Json);
}

namespace portal_detail {

QCoro::Task<CurlResult> getFollowingRedirects(QByteArray url, QByteArray authorization, QIODevice *sink,
                                              QPointer<TransferMonitor> monitor)
{
    // Counts the hops already made: the first answer is judged with 0, and with a limit of 50 the
    // 51st answer may not redirect again.
    for (int redirects = 0;; ++redirects) {
        CurlRequest request;
        request.url = url;
        request.authorization = authorization;
        request.sink = sink;
        request.monitor = monitor;
        CurlResult result = co_await send(std::move(request));
        const std::optional<QByteArray> next = redirectTarget(url, result, redirects);
        if (!next)
            co_return result;
        url = *next;
    }
}

} // namespace portal_detail

PortalClient::PortalClient(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

QByteArray PortalClient::urlFor(const QString &path) const
{
    return encodeUrl(joinUrl(m_baseUrl, path));
}

// A request of a session that has ended, or has not begun, never leaves; nor does a token that
// would end its header line and start another.
static QByteArray bearer(const QString &token)
{
    if (token.isEmpty())
        throw PlainFailure("no session: the request carries no token");
    if (!json_read::fitsInHeader(token))
        throw PlainFailure("the token holds a control character");
    return "Bearer " + token.toUtf8();
}

QCoro::Task<PortalAnswer> PortalClient::get(QString path, std::optional<QString> token, Expect expect)
{
    // Arguments as locals: GCC 12 destroys some temporaries of a co_await expression twice.
    QByteArray url = urlFor(path);
    // No token means an anonymous request; one that is present but empty makes bearer() throw.
    QByteArray authorization = token ? bearer(*token) : QByteArray();
    const CurlResult result =
        co_await portal_detail::getFollowingRedirects(std::move(url), std::move(authorization), nullptr);
    co_return portal_detail::readAnswer(result, expect);
}

QCoro::Task<PortalAnswer> PortalClient::deleteResource(QString path, QString token)
{
    CurlRequest request;
    request.method = "DELETE";
    request.url = urlFor(path);
    request.authorization = bearer(token);
    co_return co_await sendForAnswer(std::move(request));
}

QCoro::Task<PortalAnswer> PortalClient::postForm(QString path, QList<QPair<QString, QString>> fields)
{
    CurlRequest request;
    request.method = "POST";
    request.url = urlFor(path);
    for (const auto &[name, value] : fields)
        request.formFields.append({name.toUtf8(), value.toUtf8()});
    request.answerLimit = kMaxFormAnswerBytes;
    co_return co_await sendForAnswer(std::move(request));
}

QCoro::Task<PortalAnswer> PortalClient::sendJson(QByteArray method, QString path, QString token,
                                                 nlohmann::ordered_json body)
{
    CurlRequest request;
    request.method = method;
    request.url = urlFor(path);
    request.authorization = bearer(token);
    request.contentType = "application/json";
    // dump() throws on a string that is not valid UTF-8, and then nothing is sent.
    const std::string text = body.dump();
    request.body = QByteArray(text.data(), qsizetype(text.size()));
    co_return co_await sendForAnswer(std::move(request));
}

QCoro::Task<PortalAnswer> PortalClient::uploadFile(QString path, QString token, QString fieldName, QString filePath)
{
    // Only the last part of the path is given as the file's name: in "/tmp/a.pdf" the slash is at
    // 4, which leaves "a.pdf". Without a slash the whole text is the name.
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    CurlRequest request;
    request.method = "POST";
    request.url = urlFor(path);
    request.authorization = bearer(token);
    request.upload = CurlRequest::Part{fieldName.toUtf8(),
                                       (slash < 0 ? filePath : filePath.mid(slash + 1)).toUtf8(), filePath};
    request.monitor = m_monitor;
    co_return co_await sendForAnswer(std::move(request));
}

// Until setAutoRemove(false) the temporary file deletes itself when an exception ends this
// coroutine, so a failed or cancelled download leaves nothing behind.
QCoro::Task<QString> PortalClient::downloadToTempFile(QString path, QString token, QString tempDir)
{
    // The process id in the name tells the next start which files nobody waits for any more.
    auto temp = std::make_unique<QTemporaryFile>(
        tempDir + QStringLiteral("/tezo-download-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
    if (!temp->open())
        throw PlainFailure("no temporary file for the download");
    QByteArray url = urlFor(path);
    QByteArray authorization = bearer(token);
    QPointer<TransferMonitor> monitor = m_monitor;
    const CurlResult result = co_await portal_detail::getFollowingRedirects(std::move(url), std::move(authorization),
                                                                            temp.get(), std::move(monitor));
    // Called for its exceptions alone: a status outside 2xx has to stop here, before the file is
    // kept.
    portal_detail::readAnswer(result, Expect::Bytes);
    if (!temp->flush())
        throw PlainFailure("the download could not be written to disk");
    // From here on the caller owns the file. It comes after the flush so that a failed write still
    // removes it.
    temp->setAutoRemove(false);
    const QString name = temp->fileName();
    temp->close();
    co_return name;
}
