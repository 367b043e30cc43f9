#pragma once

#include "portal_errors.h"

#include <QCoroTask>
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>
#include <QUrl>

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
// answer reading and the sorting of failures into their three kinds.
class PortalClient {
public:
    explicit PortalClient(QString baseUrl);
    ~PortalClient();

    const QString &baseUrl() const { return m_baseUrl; }

    // One value as one path segment, percent-encoded as UTF-8. A value that is "." or ".."
    // would be resolved away on its way out, so it is refused here as a plain failure.
    static QString pathSegment(const QString &value);
    // Base URL and path joined with a single "/" between them.
    static QString joinUrl(const QString &baseUrl, const QString &path);
    QUrl urlFor(const QString &path) const;
    // The URL as it will travel; a plain failure when Qt would rewrite its path.
    static QUrl checkedUrl(const QString &text);

    QCoro::Task<PortalAnswer> get(QString path, QString token, Expect expect = Expect::Json);
    QCoro::Task<PortalAnswer> deleteResource(QString path, QString token);
    QCoro::Task<PortalAnswer> postForm(QString path, QList<QPair<QString, QString>> fields);
    QCoro::Task<PortalAnswer> sendJson(QByteArray method, QString path, QString token, nlohmann::json body);
    // Streams the file from disk as the only part of a multipart/form-data body. A redirect is not
    // followed (its status is a bad response): resending the whole file elsewhere is not wanted.
    QCoro::Task<PortalAnswer> uploadFile(QString path, QString token, QString fieldName, QString filePath);
    // Streams the body into a temporary file; the caller moves it where it belongs. Redirects are
    // followed on the portal's own origin only.
    QCoro::Task<QString> downloadToTempFile(QString path, QString token, QString tempDir);

    // Piece size for copying downloaded files, so a large body never sits in memory.
    static constexpr qint64 kDownloadBufferBytes = 1 << 20;
    static constexpr int kMaxRedirects = 50; // as many as Qt follows for the other requests

private:
    QNetworkRequest requestFor(const QString &path, const std::optional<QString> &token) const;
    QCoro::Task<PortalAnswer> finish(QNetworkReply *reply, Expect expect);

    QString m_baseUrl;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

namespace portal_detail {
// Decodes an answer body by its content type (exposed for tests and fuzzing).
Decoded decodeBody(const QByteArray &contentType, const QByteArray &body, Expect expect);
HttpFailure::Kind kindOf(int networkError, int status);
// Same scheme, host and port: where a redirect may take the bearer token.
bool sameOrigin(const QUrl &a, const QUrl &b);
} // namespace portal_detail
