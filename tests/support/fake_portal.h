#pragma once

// An HTTP/1.1 server on 127.0.0.1 for tests: records every request and answers from a script.
// It runs on the calling thread's event loop and never blocks.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <deque>
#include <functional>

class QTcpServer;
class FakePortalConnection;

struct FakeRequest {
  QByteArray method;                     // "GET"
  QByteArray rawTarget;                  // exactly as sent on the wire, e.g. "/a/b%2Fc?x=1"
  QByteArray version;                    // "HTTP/1.1"
  QMap<QByteArray, QByteArray> headers;  // keys lower-cased; repeated headers joined with ", "
  QByteArray body;                       // de-chunked; left empty when bodies are not kept
  qint64 bodySize = 0;                   // de-chunked size, counted even when the body is not kept
  struct Part {
    QByteArray name, fileName, contentType, data;  // data left empty when bodies are not kept
    qint64 size = 0;
    QMap<QByteArray, QByteArray> headers;  // keys lower-cased
  };
  QList<Part> parts;     // parsed when the content type is multipart/form-data
  int connection = 0;    // serial number of the TCP connection it came on (1, 2, ...)

  QByteArray header(const QByteArray &lowerName) const;
  QByteArray path() const;   // rawTarget before '?'
  QByteArray query() const;  // rawTarget after '?', empty when there is none
  bool hasPart(const QByteArray &name) const;
  Part part(const QByteArray &name) const;  // first part of that name; an empty Part if none
};

struct FakeAnswer {
  enum class Mode {
    Normal,
    CutAfterHeaders,     // headers declare a longer body than is sent, then the connection closes
    CloseWithoutAnswer,  // the connection closes without a byte of answer
    NeverAnswer,         // the connection stays open and silent
    Trickle,             // the whole body, trickleBytes every trickleMs (progress, cancel)
  };
  int status = 200;
  QByteArray contentType = "application/json";  // empty: no Content-Type header
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> extraHeaders;  // e.g. Location for redirects
  int delayMs = 0;
  Mode mode = Mode::Normal;
  qint64 trickleBytes = 64 * 1024;
  int trickleMs = 20;
  // Not empty: the answer waits until FakePortal::release(heldUntil), so a test decides the order
  // in which answers arrive.
  QByteArray heldUntil;
  // Not empty: the headers and the first pauseAfter bytes of the body go out, the rest once
  // FakePortal::release(pauseGate), so a test sees a transfer half-way.
  QByteArray pauseGate;
  qint64 pauseAfter = 0;
  // false: no Content-Length; the body ends when the connection closes.
  bool sendLength = true;

  static FakeAnswer json(const QByteArray &body, int status = 200);
  static FakeAnswer bytes(const QByteArray &body,
                          const QByteArray &contentType = "application/octet-stream");
  static FakeAnswer text(const QByteArray &body, int status = 200);  // text/plain; charset=utf-8
  static FakeAnswer withMode(Mode mode, int status = 200, const QByteArray &body = {});
  static FakeAnswer trickle(const QByteArray &body, qint64 bytes, int everyMs,
                            const QByteArray &contentType = "application/octet-stream");
  FakeAnswer held(const QByteArray &gate) const {
    FakeAnswer a = *this;
    a.heldUntil = gate;
    return a;
  }
  FakeAnswer pausedAfter(qint64 bytes, const QByteArray &gate) const {
    FakeAnswer a = *this;
    a.pauseAfter = bytes;
    a.pauseGate = gate;
    return a;
  }
  FakeAnswer withoutLength() const {
    FakeAnswer a = *this;
    a.sendLength = false;
    return a;
  }
};

// Splits a multipart/form-data body fed in pieces of any size.
class FakeMultipartParser {
public:
  explicit FakeMultipartParser(const QByteArray &boundary, bool keepData = true);
  // The boundary parameter of a multipart/form-data content type; empty for any other type.
  static QByteArray boundaryOf(const QByteArray &contentType);

  void feed(QByteArrayView data);
  QList<FakeRequest::Part> parts() const { return m_parts; }  // parts whose end was seen
  bool complete() const { return m_state == State::Epilogue; }  // closing delimiter seen

private:
  enum class State { Data, AfterDelimiter, Headers, Epilogue };
  void emitData(QByteArrayView data);
  void startPart(const QByteArray &headerBlock);

  QByteArray m_delimiter;
  bool m_keepData;
  State m_state = State::Data;
  bool m_inPreamble = true;
  QByteArray m_buffer;
  FakeRequest::Part m_current;
  QList<FakeRequest::Part> m_parts;
};

class FakePortal : public QObject {
  Q_OBJECT
public:
  explicit FakePortal(QObject *parent = nullptr);  // listens at once on 127.0.0.1:0
  ~FakePortal() override;

  QString baseUrl() const;  // "http://127.0.0.1:PORT/"
  quint16 port() const;

  // A route answers every request whose method matches and whose raw path starts with pathPrefix;
  // when several match, the longest prefix wins. Setting the same method and prefix again replaces
  // the answer. once() answers go first, one per request, in the order given.
  void on(const QByteArray &method, const QByteArray &pathPrefix, FakeAnswer answer);
  void once(FakeAnswer answer);
  void setDefault(FakeAnswer a);  // initially 404 {"detail":"Not Found"}
  void clearScript();             // drops routes and once() answers, restores the default

  // false: bodies and part data are only counted (bodySize, Part::size), for huge uploads.
  void setKeepBodies(bool keep);
  bool keepBodies() const { return m_keepBodies; }

  QList<FakeRequest> requests() const { return m_requests; }
  int count() const { return int(m_requests.size()); }
  FakeRequest last() const;  // an empty FakeRequest when nothing came yet
  void clear();              // forgets the recorded requests, keeps the script
  int connectionCount() const { return m_connectionCount; }  // connections accepted so far
  // Requests whose connection closed before their body was whole (an aborted upload).
  QList<FakeRequest> unfinished() const { return m_unfinished; }
  // false: bodies are left unread, so a sender soon waits on a full connection; true: reads on.
  void setReading(bool on);
  // Accepts and reads, now, whatever has reached the portal's sockets, without waiting for the
  // event loop: a request that left the client before this moment is recorded before it returns.
  void takeWhatHasArrived();

  // Sends every answer held until this gate, and those that come to it later, at once.
  void release(const QByteArray &gate);
  // Answers (or the rest of paused bodies) waiting at a gate.
  int heldAt(const QByteArray &gate) const;

  // The URL of a local port that refuses connections.
  static QString refusedUrl();

signals:
  // Emitted when a request is complete, before its answer is chosen: a slot may still script it.
  void requestReceived(const FakeRequest &r);

private:
  friend class FakePortalConnection;
  FakeAnswer answerFor(const FakeRequest &r);
  // Runs `then` once the gate is released (at once if it already was).
  void whenReleased(const QByteArray &gate, std::function<void()> then);
  void record(const FakeRequest &r);

  struct Route {
    QByteArray method, prefix;
    FakeAnswer answer;
  };
  QTcpServer *m_server = nullptr;
  QList<Route> m_routes;
  std::deque<FakeAnswer> m_once;
  FakeAnswer m_default;
  bool m_keepBodies = true;
  QList<FakeRequest> m_requests;
  int m_connectionCount = 0;
  QList<FakePortalConnection *> m_connections;
  QList<FakeRequest> m_unfinished;
  bool m_reading = true;
  QMap<QByteArray, QList<std::function<void()>>> m_held;
  QList<QByteArray> m_released;
};
