#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QIODevice>
#include <QString>

#include <optional>
#include <string>

// One HTTP exchange over libcurl, driven by the calling thread's Qt event loop. Qt's own HTTP/1
// path pushes a large upload through the event loop 16 KiB at a time, and hands a download from
// its network thread to this one through one more copy; here the socket is read and written in
// large pieces on this thread.
struct CurlRequest {
    QByteArray url;           // already encoded, sent as it stands
    QByteArray authorization; // the whole header value; empty: no header
    // Set: a POST whose multipart/form-data body is this file as its only part. Unset: a GET.
    struct Part {
        QByteArray fieldName;
        QByteArray fileName; // as it appears in the part's Content-Disposition
        QString filePath;
    };
    std::optional<Part> upload;
    // Set: a 2xx answer's body is written here as it arrives, never held in memory, and any
    // other answer's body is dropped. Unset: the body is kept in the result.
    QIODevice *sink = nullptr;
};

struct CurlResult {
    enum class Outcome {
        Answered,      // a whole answer was read; status says which
        NotConnected,  // refused, or the host could not be resolved
        FileUnreadable,
        SinkFailed,    // the sink took less than it was given
        Broken,        // anything else: cut off, malformed answer...
    };
    Outcome outcome = Outcome::Broken;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QByteArray location; // where a redirect points, resolved against the request; never followed
    std::string error;
};

// Never fails by exception; the caller sorts the outcome into its failure kinds. An uploaded file
// is read from disk as it is sent and never held whole in memory.
QCoro::Task<CurlResult> curlTransfer(CurlRequest request);
