#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transfer_monitor.h"

// One HTTP exchange as libcurl is to send it.
struct CurlRequest {
    QByteArray method = "GET"; // GET, POST, PUT or DELETE
    QByteArray url;            // already encoded, sent as it stands (dot segments included)
    QByteArray authorization;  // the whole header value; empty: no header
    QByteArray contentType;    // of `body`; empty with no body
    QByteArray body;           // sent as it stands when the method carries one
    // Set: a multipart/form-data body of one text part per field, in this order.
    QList<QPair<QByteArray, QByteArray>> formFields;
    // Set: a multipart/form-data body whose only part is this file, read as it is sent.
    struct Part {
        QByteArray fieldName;
        QByteArray fileName; // as it appears in the part's Content-Disposition
        QString filePath;
    };
    std::optional<Part> upload;
    // Set: a 2xx answer's body is written here as it arrives, never held in memory, and any
    // other answer's body is dropped. Unset: the body is kept in the result.
    QIODevice *sink = nullptr;
    // Set: the exchange's bytes are counted there, and its cancel stops the exchange.
    QPointer<TransferMonitor> monitor;
    // The session it was asked for in (CurlTransport::session()); 0: the one of now. One asked
    // for in a session that has ended is refused.
    quint64 session = 0;
    // Set: a successful answer kept in memory may be no larger than this, instead of
    // CurlTransport::kMaxAnswerBytes.
    qint64 answerLimit = 0;
};

struct CurlResult {
    enum class Outcome {
        Answered,      // a whole answer was read; status says which
        NotConnected,  // refused, unreachable, not resolved, not opened in time, the peer's
                       // certificate failed, or the proxy would not take the request
        FileUnreadable,
        SinkFailed,    // the sink took less than it was given
        Broken,        // anything after the connection was opened: cut off, silent too long,
                       // an answer too large to keep...
        Cancelled,     // stopped by the person waiting for it, or by the end of the session
    };
    Outcome outcome = Outcome::Broken;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QByteArray location; // where a redirect points, resolved against the request; never followed
    std::string error;
};

// The one HTTP transport of the application: libcurl's multi interface driven by this thread's Qt
// event loop (a notifier per socket and direction, one timer), so connections to the portal are
// shared by every screen. It never pipelines, keeps no cookies and follows no redirect. A request
// that changes data always goes on a fresh connection: libcurl resends a request once when a
// reused connection turns out dead, and that must never happen to a change.
class CurlTransport : public QObject {
    Q_OBJECT
public:
    static CurlTransport &shared();
    ~CurlTransport() override;

    static constexpr std::chrono::milliseconds kDefaultConnectLimit = std::chrono::seconds(20);
    static constexpr std::chrono::milliseconds kDefaultStallLimit = std::chrono::seconds(60);
    // A body kept in memory (not given a sink) past this size ends the exchange as Broken.
    static constexpr qint64 kMaxAnswerBytes = qint64(64) << 20;
    // The same for the body of an answer outside 2xx: all that is read of one is its "detail".
    static constexpr qint64 kMaxErrorAnswerBytes = qint64(512) << 10;

    // Opens libcurl now, so the first request does not pay for it.
    void preload();
    // A CA bundle to trust instead of the system's store (a portal with its own authority).
    void setCaFile(const QString &path) { m_caFile = path.toLocal8Bit(); }
    QString caFile() const { return QString::fromLocal8Bit(m_caFile); }
    // A connection not opened within `connect` is NotConnected; an opened exchange on which no
    // byte moves either way for `stall` is Broken. However slowly it moves, it is never cut.
    void setLimits(std::chrono::milliseconds connect, std::chrono::milliseconds stall);
    std::chrono::milliseconds connectLimit() const;
    std::chrono::milliseconds stallLimit() const;
    // Every exchange goes through this proxy ("http://host:port", any scheme libcurl knows);
    // empty: straight to the portal, whatever the environment says.
    void setProxy(const QByteArray &url) { m_proxy = url; }
    QByteArray proxy() const { return m_proxy; }

    using Done = std::function<void(CurlResult &&)>;
    // `done` runs once, on a later turn of the event loop, unless cancel() comes first.
    quint64 start(CurlRequest request, Done done);
    // Stops the exchange at once; nothing more is read, written or called back.
    void cancel(quint64 id);
    // Stops the exchange at once; `done` is still called, with a Cancelled outcome. A body on its
    // way out is cut off with its connection, so the server never receives it whole.
    void abort(quint64 id);

    // Sign-out: every exchange under way ends at once as Cancelled, whoever waits for it, and no
    // request that carries `authorization` leaves any more, so no work of the session outlives it.
    void endSession(const QByteArray &authorization);
    // Sign-in: `authorization` is the new session's, even where an ended one had it too.
    void beginSession(const QByteArray &authorization);
    // Goes up with every endSession. Read from any thread.
    static quint64 session();

    // Never fails by exception; the caller sorts the outcome. Destroying the awaiting coroutine
    // cancels the exchange.
    QCoro::Task<CurlResult> exchange(CurlRequest request);

private:
    explicit CurlTransport(QObject *parent);
    struct Impl;
    std::unique_ptr<Impl> d;
    QByteArray m_caFile;
    QByteArray m_proxy;
};

// Kept for callers that want one exchange and its result.
inline QCoro::Task<CurlResult> curlTransfer(CurlRequest request)
{
    return CurlTransport::shared().exchange(std::move(request));
}
