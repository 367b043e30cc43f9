#pragma once

#include "portal_errors.h"

#include <QCoroTask>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include "curl_transfer.h"

#include <functional>
#include <memory>
#include <optional>

// How an answer's body is to be read.
enum class Expect {
    Json,  // decoded as JSON when the content type says so, otherwise text
    Bytes, // raw bytes, never decoded
    List,  // as Json, but a non-empty text answer fails since a text is not a list
    JsonText, // raw bytes of a non-empty answer declared JSON, for a reader that parses it in
              // pieces; anything else fails
};

struct PortalAnswer {
    int status = 0;
    Decoded body;
    QByteArray bytes; // raw body, kept for Expect::Bytes and Expect::JsonText only
};

// The one gateway to the portal: base URL, URL joining, bearer header, body forms,
// answer reading and the sorting of failures into their three kinds. A light handle: every
// client shares the application's one transport, and with it the open connections.
class PortalClient {
public:
    explicit PortalClient(QString baseUrl);

    const QString &baseUrl() const { return m_baseUrl; }
    // Where this client's file uploads and downloads are counted, and from where they are stopped.
    void setMonitor(TransferMonitor *monitor) { m_monitor = monitor; }
    TransferMonitor *monitor() const { return m_monitor; }

    // One value as one path segment, percent-encoded as UTF-8; "." and ".." travel as "%2E" and
    // "%2E%2E", which nothing on the way resolves.
    static QString pathSegment(const QString &value);
    // Base URL and path joined with a single "/" between them.
    static QString joinUrl(const QString &baseUrl, const QString &path);
    // The URL text as it goes on the wire: what may not stand in a URL percent-encoded as UTF-8,
    // literal "." and ".." segments resolved, no fragment. Encoded text comes out unchanged.
    static QByteArray encodeUrl(const QString &text);
    QByteArray urlFor(const QString &path) const;

    // No token: no Authorization header (the preview pictures).
    QCoro::Task<PortalAnswer> get(QString path, std::optional<QString> token, Expect expect = Expect::Json);
    QCoro::Task<PortalAnswer> deleteResource(QString path, QString token);
    // The one form is the sign-in: its answer, of a few members, is read to kMaxFormAnswerBytes.
    QCoro::Task<PortalAnswer> postForm(QString path, QList<QPair<QString, QString>> fields);
    // The members go out in the order they were added.
    QCoro::Task<PortalAnswer> sendJson(QByteArray method, QString path, QString token, nlohmann::ordered_json body);
    // Streams the file from disk as the only part of a multipart/form-data body. A redirect is not
    // followed (its status is a bad response): resending the whole file elsewhere is not wanted.
    QCoro::Task<PortalAnswer> uploadFile(QString path, QString token, QString fieldName, QString filePath);
    // Streams the body into a temporary file in `tempDir` (tezo-download-<pid>-...); the caller
    // moves it where it belongs. Redirects are followed on the portal's own origin only.
    QCoro::Task<QString> downloadToTempFile(QString path, QString token, QString tempDir);

    // Told of every 401 answer to a request that carried a token, with the answer's "detail" or
    // "" and the token the request carried: the session that token belongs to is over, whichever
    // screen asked. One for the process.
    static void setUnauthorizedObserver(std::function<void(const QString &detail, const QString &token)> observer);

    // Piece size for copying downloaded files, so a large body never sits in memory.
    static constexpr qint64 kDownloadBufferBytes = 1 << 20;
    static constexpr int kMaxRedirects = 50;
    static constexpr qint64 kMaxFormAnswerBytes = qint64(512) << 10;

private:
    QString m_baseUrl;
    QPointer<TransferMonitor> m_monitor;
};

namespace portal_detail {
bool isJsonType(const QByteArray &contentType);
// Decodes an answer body by its content type (exposed for tests and fuzzing).
Decoded decodeBody(const QByteArray &contentType, const QByteArray &body, Expect expect);
// Sorts an exchange's outcome into the failure kinds; nothing for a whole answer.
void throwIfFailed(const CurlResult &result);
// A whole answer read by what the request expects: a status outside 2xx is a bad response.
PortalAnswer readAnswer(const CurlResult &result, Expect expect);
// An answer's "detail" when it is a text.
std::optional<QString> textDetail(const nlohmann::json &body);
// Where a GET goes next: nothing when the answer is not a redirect to follow; Other when it
// leads to another origin or one redirect too many.
std::optional<QByteArray> redirectTarget(const QByteArray &url, const CurlResult &result, int redirectsSoFar);
// GET with the bearer header (when there is a token), redirects followed on the same origin.
QCoro::Task<CurlResult> getFollowingRedirects(QByteArray url, QByteArray authorization, QIODevice *sink,
                                              QPointer<TransferMonitor> monitor = {});
// Same scheme, host and port: where a redirect may take the bearer token.
bool sameOrigin(const QUrl &a, const QUrl &b);
} // namespace portal_detail
