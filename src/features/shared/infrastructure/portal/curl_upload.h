#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <string>

// A multipart upload of one file over libcurl, driven by the calling thread's Qt event loop.
// Qt's own HTTP/1 path pushes a large body through the event loop 16 KiB at a time, which costs
// an order of magnitude in throughput and CPU; here the socket is written in large pieces.
struct CurlUploadRequest {
    QByteArray url;           // already encoded, sent as it stands
    QByteArray authorization; // the whole header value; empty: no header
    QByteArray fieldName;
    QByteArray fileName;      // as it appears in the part's Content-Disposition
    QString filePath;
};

struct CurlUploadResult {
    enum class Outcome {
        Answered,      // a whole answer was read; status says which
        NotConnected,  // refused, or the host could not be resolved
        FileUnreadable,
        Broken,        // anything else: cut off, malformed answer...
    };
    Outcome outcome = Outcome::Broken;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    std::string error;
};

// Never fails by exception; the caller sorts the outcome into its failure kinds. The file is read
// from disk as it is sent and never held whole in memory.
QCoro::Task<CurlUploadResult> curlUpload(CurlUploadRequest request);
