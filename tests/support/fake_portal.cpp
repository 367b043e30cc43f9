/*
 * A scripted HTTP server on the loopback interface that records what clients send and replies as a
 * test has arranged. FakePortal accepts sockets and gives each a FakePortalConnection, which steps
 * a state machine over the received bytes, feeds multipart bodies to a FakeMultipartParser and
 * hands the finished FakeRequest to record() and then answerFor(). The chosen FakeAnswer decides
 * how the reply goes out: whole, paused at a gate, in small pieces, cut short or not at all. A
 * connection handles one request at a time, and replies are sent from timers, so they need a
 * running event loop.
 */
#include "fake_portal.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

FakeAnswer FakeAnswer::trickle(const QByteArray &body, qint64 bytes, int everyMs, const QByteArray &contentType) {
  FakeAnswer a = FakeAnswer::bytes(body, contentType);
  a.mode = Mode::Trickle;
  a.trickleBytes = bytes;
  a.trickleMs = everyMs;
  return a;
}

// ---------------------------------------------------------------------------------------------
// FakeRequest

QByteArray FakeRequest::header(const QByteArray &lowerName) const {
  // Keys are stored in lower case. A missing header and an empty one both give an empty array.
  return headers.value(lowerName.toLower());
}

QByteArray FakeRequest::path() const {
  // Only the first '?' separates: "/a?b=1?c" has the path "/a" and the query "b=1?c".
  const qsizetype q = rawTarget.indexOf('?');
  return q < 0 ? rawTarget : rawTarget.left(q);
}

QByteArray FakeRequest::query() const {
  const qsizetype q = rawTarget.indexOf('?');
  return q < 0 ? QByteArray() : rawTarget.mid(q + 1);
}

bool FakeRequest::hasPart(const QByteArray &name) const {
  for (const Part &p : parts)
    if (p.name == name) return true;
  return false;
}

FakeRequest::Part FakeRequest::part(const QByteArray &name) const {
  for (const Part &p : parts)
    if (p.name == name) return p;
  // A missing part comes back default-constructed, which looks like an empty one; hasPart() tells
  // them apart.
  return {};
}

// ---------------------------------------------------------------------------------------------
// FakeAnswer

FakeAnswer FakeAnswer::json(const QByteArray &body, int status) {
  FakeAnswer a;
  a.status = status;
  a.body = body;
  return a;
}

FakeAnswer FakeAnswer::bytes(const QByteArray &body, const QByteArray &contentType) {
  FakeAnswer a;
  a.contentType = contentType;
  a.body = body;
  return a;
}

FakeAnswer FakeAnswer::text(const QByteArray &body, int status) {
  FakeAnswer a;
  a.status = status;
  a.contentType = "text/plain; charset=utf-8";
  a.body = body;
  return a;
}

FakeAnswer FakeAnswer::withMode(Mode mode, int status, const QByteArray &body) {
  FakeAnswer a;
  a.mode = mode;
  a.status = status;
  a.body = body;
  return a;
}

// ---------------------------------------------------------------------------------------------
// Header parameters: `form-data; name="a"; filename="b.zip"`

namespace {

// Splits at ';' outside quotes.
QList<QByteArray> splitParams(const QByteArray &value) {
  QList<QByteArray> out;
  QByteArray cur;
  bool quoted = false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // A backslash and the character after it are copied as a pair, so an escaped quote does not
    // end the quoted text. Thus `name="a\";b"` stays one item.
    if (quoted && c == '\\' && i + 1 < value.size()) {
      cur += c;
      cur += value[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      out.append(cur.trimmed());
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.append(cur.trimmed());
  return out;
}

QByteArray unquote(QByteArray v) {
  v = v.trimmed();
  if (v.size() < 2 || !v.startsWith('"') || !v.endsWith('"')) return v;
  QByteArray out;
  for (qsizetype i = 1; i + 1 < v.size(); ++i) {
    // Drops the backslash of an escape, so `"a\"b"` gives `a"b`. The bound leaves out the closing
    // quote: in `"a\"` the backslash is an ordinary character and the result is `a\`.
    if (v[i] == '\\' && i + 2 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

// Parameter values keyed by lower-cased name; the first element (the bare value) is skipped.
QMap<QByteArray, QByteArray> headerParams(const QByteArray &value) {
  QMap<QByteArray, QByteArray> out;
  const QList<QByteArray> items = splitParams(value);
  for (qsizetype i = 1; i < items.size(); ++i) {
    // Splits at the first '=', so a value may hold more of them: `boundary=a=b` gives "a=b". Items
    // without '=' are ignored, and a repeated name keeps its last value.
    const qsizetype eq = items[i].indexOf('=');
    if (eq < 0) continue;
    out.insert(items[i].left(eq).trimmed().toLower(), unquote(items[i].mid(eq + 1)));
  }
  return out;
}

QByteArray reasonPhrase(int status) {
  switch (status) {
  case 100: return "Continue";
  case 200: return "OK";
  case 201: return "Created";
  case 202: return "Accepted";
  case 204: return "No Content";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 303: return "See Other";
  case 307: return "Temporary Redirect";
  case 308: return "Permanent Redirect";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 409: return "Conflict";
  case 413: return "Payload Too Large";
  case 422: return "Unprocessable Entity";
  case 500: return "Internal Server Error";
  case 502: return "Bad Gateway";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FakeMultipartParser

FakeMultipartParser::FakeMultipartParser(const QByteArray &boundary, bool keepData)
    : m_delimiter("\r\n--" + boundary), m_keepData(keepData),
      // The opening delimiter has no CRLF before it; supplying one lets a single search find all.
      m_buffer("\r\n") {}

// An empty result means that the body is not multipart/form-data or names no boundary;
// startRequest() then creates no parser.
QByteArray FakeMultipartParser::boundaryOf(const QByteArray &contentType) {
  const QList<QByteArray> items = splitParams(contentType);
  if (items.isEmpty() || items.first().toLower() != "multipart/form-data") return {};
  return headerParams(contentType).value("boundary");
}

// Takes the body in pieces of any size. Each state either uses up bytes by moving pos on, or
// clears `more` and leaves the rest in m_buffer for the next call, so a delimiter or header block
// may be split anywhere.
void FakeMultipartParser::feed(QByteArrayView data) {
  if (m_state == State::Epilogue) return;
  m_buffer.append(data);
  qsizetype pos = 0;
  bool more = true;
  while (more) {
    switch (m_state) {
    case State::Data: {
      const qsizetype at = m_buffer.indexOf(m_delimiter, pos);
      if (at >= 0) {
        emitData(QByteArrayView(m_buffer).sliced(pos, at - pos));
        // A delimiter ends the part before it, except the first delimiter, which only ends the
        // preamble.
        if (!m_inPreamble) m_parts.append(m_current);
        m_inPreamble = false;
        m_current = {};
        pos = at + m_delimiter.size();
        m_state = State::AfterDelimiter;
      } else {
        // Keep a tail that might be the start of a delimiter split across reads.
        const qsizetype safe = m_buffer.size() - (m_delimiter.size() - 1);
        // With the boundary "XY" the delimiter is 6 bytes long, so 5 are held back: 20 buffered
        // bytes without a match give out 15. In a short buffer `safe` can fall below pos, and then
        // nothing is given out.
        if (safe > pos) {
          emitData(QByteArrayView(m_buffer).sliced(pos, safe - pos));
          pos = safe;
        }
        more = false;
      }
      break;
    }
    case State::AfterDelimiter: {
      // Two bytes are needed to tell the closing "--" from the end of an ordinary delimiter line.
      if (m_buffer.size() - pos < 2) {
        more = false;
      } else if (QByteArrayView(m_buffer).sliced(pos, 2) == "--") {
        m_state = State::Epilogue;
        pos = m_buffer.size();
        more = false;
      } else {
        // The rest of the delimiter line may hold transport padding before its CRLF.
        const qsizetype eol = m_buffer.indexOf("\r\n", pos);
        if (eol < 0) {
          more = false;
        } else {
          pos = eol + 2;
          m_state = State::Headers;
        }
      }
      break;
    }
    case State::Headers: {
      // A part without headers has its blank line right here. The search below would miss it,
      // because the CRLF before it was used up with the delimiter line.
      if (m_buffer.size() - pos >= 2 && QByteArrayView(m_buffer).sliced(pos, 2) == "\r\n") {
        startPart({});
        pos += 2;
        m_state = State::Data;
        break;
      }
      const qsizetype end = m_buffer.indexOf("\r\n\r\n", pos);
      if (end < 0) {
        more = false;
      } else {
        startPart(m_buffer.mid(pos, end - pos));
        pos = end + 4;
        m_state = State::Data;
      }
      break;
    }
    case State::Epilogue:
      pos = m_buffer.size();
      more = false;
      break;
    }
  }
  m_buffer.remove(0, pos);
}

void FakeMultipartParser::emitData(QByteArrayView data) {
  // The size is counted even when the data is not kept, so large uploads can be measured without
  // being held in memory.
  if (m_inPreamble || data.isEmpty()) return;
  m_current.size += data.size();
  if (m_keepData) m_current.data.append(data);
}

void FakeMultipartParser::startPart(const QByteArray &headerBlock) {
  m_current = {};
  // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes from the value. Lines
  // without a name before the colon are skipped.
  for (const QByteArray &line : headerBlock.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    m_current.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  m_current.contentType = m_current.headers.value("content-type");
  const auto params = headerParams(m_current.headers.value("content-disposition"));
  m_current.name = params.value("name");
  if (params.contains("filename")) {
    m_current.fileName = params.value("filename");
  } else if (params.contains("filename*")) {
    // charset'language'percent-encoded-value
    const QByteArray ext = params.value("filename*");
    // Finds the second quote mark: in `utf-8''a%20b` it is at index 6, and the rest decodes to "a
    // b". The charset is not applied; the name stays as bytes.
    const qsizetype tick = ext.indexOf('\'', ext.indexOf('\'') + 1);
    m_current.fileName = QByteArray::fromPercentEncoding(ext.mid(tick + 1));
  }
}

// ---------------------------------------------------------------------------------------------
// One accepted connection: parses requests one after another and writes their answers in order.

class FakePortalConnection : public QObject {
public:
  FakePortalConnection(FakePortal *portal, QTcpSocket *socket, int id)
      : QObject(portal), m_portal(portal), m_socket(socket), m_id(id) {
    // The socket becomes a child of the connection and is destroyed with it.
    socket->setParent(this);
    portal->m_connections.append(this);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
      if (m_portal->m_reading) readOn();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
      // Takes the last bytes even while reading is switched off, so a request that arrived whole
      // before the close is still recorded.
      readOn();
      // Past the Head state the headers are complete but the body is not: the client left in the
      // middle of sending.
      if (m_state != State::Head && !m_request.method.isEmpty()) m_portal->m_unfinished.append(m_request);
      m_closed = true;
      deleteLater();
    });
    setReading(portal->m_reading);
  }

  void setReading(bool on) {
    // A small buffer left unread makes the sender's side of the connection fill up.
    m_socket->setReadBufferSize(on ? 0 : 16 * 1024);
    // Bytes that arrived while reading was off, or before readyRead was connected, may raise no
    // further signal, so they are fetched here.
    if (on) readOn();
  }

  void readOn() {
    m_in.append(m_socket->readAll());
    process();
  }

  // What the kernel holds for this connection, read at once (readyRead reads it on).
  void takeArrived() {
    if (!m_closed && m_portal->m_reading) m_socket->waitForReadyRead(0);
  }

  ~FakePortalConnection() override {
    // Keeps the socket's signals from reaching the handlers while this object is being torn down.
    QObject::disconnect(m_socket, nullptr, this, nullptr);
    // The portal's destructor deletes the first entry until the list is empty, so it relies on
    // each connection removing itself.
    m_portal->m_connections.removeOne(this);
  }

private:
  // A request goes from Head through FixedBody, or through ChunkSize, ChunkData and ChunkEnd in a
  // loop and then Trailers, and back to Head. Without a body it stays in Head.
  enum class State { Head, FixedBody, ChunkSize, ChunkData, ChunkEnd, Trailers };

  void process() {
    qsizetype pos = 0;
    // Stops while an answer is due, so pipelined requests stay in m_in and are answered in order.
    // finishAnswer() calls this again for them.
    while (!m_waiting && !m_closed && pos < m_in.size()) {
      if (!step(pos)) break;
    }
    m_in.remove(0, pos);
  }

  // Consumes what it can from m_in at pos; false when more bytes are needed.
  bool step(qsizetype &pos) {
    switch (m_state) {
    case State::Head: {
      // Blank lines between requests are allowed.
      while (pos + 1 < m_in.size() && m_in[pos] == '\r' && m_in[pos + 1] == '\n') pos += 2;
      const qsizetype end = m_in.indexOf("\r\n\r\n", pos);
      if (end < 0) return false;
      startRequest(m_in.mid(pos, end - pos));
      pos = end + 4;
      return true;
    }
    case State::FixedBody: {
      // Takes what is there, up to the end of the body: with 10 bytes to come and 4 in the buffer
      // it takes 4 and leaves 6. Bytes beyond the body belong to the next request.
      const qsizetype n = qMin<qint64>(m_remaining, m_in.size() - pos);
      sink(QByteArrayView(m_in).sliced(pos, n));
      pos += n;
      m_remaining -= n;
      if (m_remaining == 0) finishRequest();
      return true;
    }
    case State::ChunkSize: {
      const qsizetype eol = m_in.indexOf("\r\n", pos);
      if (eol < 0) return false;
      QByteArray line = m_in.mid(pos, eol - pos);
      // A chunk extension is cut off before the hexadecimal size is read: "1a;x=1" means 26 bytes.
      const qsizetype semi = line.indexOf(';');
      if (semi >= 0) line.truncate(semi);
      bool ok = false;
      m_remaining = line.trimmed().toLongLong(&ok, 16);
      pos = eol + 2;
      if (!ok || m_remaining < 0) {
        badRequest();
        return false;
      }
      // A chunk of size zero ends the data; only trailer lines and a blank line can follow.
      m_state = m_remaining == 0 ? State::Trailers : State::ChunkData;
      return true;
    }
    case State::ChunkData: {
      const qsizetype n = qMin<qint64>(m_remaining, m_in.size() - pos);
      sink(QByteArrayView(m_in).sliced(pos, n));
      pos += n;
      m_remaining -= n;
      if (m_remaining == 0) m_state = State::ChunkEnd;
      return true;
    }
    case State::ChunkEnd:
      if (m_in.size() - pos < 2) return false;
      pos += 2;
      m_state = State::ChunkSize;
      return true;
    case State::Trailers: {
      const qsizetype eol = m_in.indexOf("\r\n", pos);
      if (eol < 0) return false;
      // Trailer fields are read past and dropped; the empty line ends the request.
      const bool blank = eol == pos;
      pos = eol + 2;
      if (blank) finishRequest();
      return true;
    }
    }
    return false;
  }

  void startRequest(const QByteArray &head) {
    m_request = {};
    m_request.connection = m_id;
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // A request line has exactly three words, such as "GET /a HTTP/1.1"; anything else is refused
    // with 400.
    if (first.size() != 3) {
      badRequest();
      return;
    }
    m_request.method = first[0];
    m_request.rawTarget = first[1];
    m_request.version = first[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray &line = lines[i];
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray key = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      // Repeated headers are joined in order of arrival: "a" and then "b" become "a, b".
      auto it = m_request.headers.find(key);
      if (it == m_request.headers.end())
        m_request.headers.insert(key, value);
      else
        *it += ", " + value;
    }

    // Copied for each request, so calling setKeepBodies() during an upload affects only requests
    // that start later.
    m_keepBodies = m_portal->m_keepBodies;
    m_multipart.reset();
    const QByteArray boundary = FakeMultipartParser::boundaryOf(m_request.header("content-type"));
    if (!boundary.isEmpty()) m_multipart.emplace(boundary, m_keepBodies);

    // Chunked encoding takes precedence over a Content-Length. With neither header the length
    // reads as 0 and the request has no body.
    const bool chunked = m_request.header("transfer-encoding").toLower().contains("chunked");
    m_remaining = chunked ? 0 : m_request.header("content-length").toLongLong();
    const bool hasBody = chunked || m_remaining > 0;
    // Such a client holds its body back until it sees this interim reply.
    if (hasBody && m_request.header("expect").toLower() == "100-continue")
      m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    if (chunked)
      m_state = State::ChunkSize;
    else if (m_remaining > 0)
      m_state = State::FixedBody;
    else
      finishRequest();
  }

  void sink(QByteArrayView data) {
    m_request.bodySize += data.size();
    if (m_keepBodies) m_request.body.append(data);
    if (m_multipart) m_multipart->feed(data);
  }

  void finishRequest() {
    // Back to Head before the answer is sent, so a client that leaves while waiting is not listed
    // as unfinished.
    m_state = State::Head;
    if (m_multipart) m_request.parts = m_multipart->parts();
    m_multipart.reset();
    m_waiting = true;
    const FakeRequest request = m_request;
    m_request = {};
    // Recording comes before the choice of answer, so a slot connected directly to requestReceived
    // can still script the reply to this very request.
    m_portal->record(request);
    if (m_closed) return;
    const FakeAnswer answer = m_portal->answerFor(request);
    const bool close = wantsClose(request);
    const bool head = request.method == "HEAD";
    QPointer<FakePortalConnection> self(this);
    auto send = [self, answer, close, head] {
      if (!self) return;
      // Even a delay of 0 goes through the event loop. Answering directly would re-enter process()
      // while the outer call has not yet removed its used bytes from m_in. For a held answer the
      // delay counts from the release.
      QTimer::singleShot(qMax(0, answer.delayMs), Qt::PreciseTimer, self,
                         [self, answer, close, head] {
                           if (self) self->answer(answer, close, head);
                         });
    };
    // A gate that has been released stays open, so later answers naming it are not held.
    if (!answer.heldUntil.isEmpty() && !m_portal->m_released.contains(answer.heldUntil))
      m_portal->m_held[answer.heldUntil].append(send);
    else
      send();
  }

  static bool wantsClose(const FakeRequest &r) {
    const QByteArray c = r.header("connection").toLower();
    if (c.contains("close")) return true;
    // HTTP/1.0 closes unless keep-alive is asked for; later versions stay open unless close is
    // asked for.
    return r.version == "HTTP/1.0" && !c.contains("keep-alive");
  }

  void answer(const FakeAnswer &a, bool close, bool head) {
    if (m_closed) return;
    using Mode = FakeAnswer::Mode;
    switch (a.mode) {
    case Mode::NeverAnswer:
      return;  // stays waiting: later requests on this connection are not read
    case Mode::CloseWithoutAnswer:
      m_socket->disconnectFromHost();
      return;
    case Mode::CutAfterHeaders:
      // Announces 1024 bytes more than will come: a body of 6 bytes is declared as 1030 when
      // sendLength is set, so the client sees the transfer break off.
      m_socket->write(headBlock(a, a.body.size() + 1024, true));
      if (!head) m_socket->write(a.body);
      m_socket->disconnectFromHost();  // sends what was written, then closes
      return;
    case Mode::Trickle:
      close = close || !a.sendLength;  // without a length only the close ends the body
      m_socket->write(headBlock(a, a.body.size(), close));
      if (head) {
        finishAnswer(close);
        return;
      }
      trickle(a, 0, close);
      return;
    case Mode::Normal:
      close = close || !a.sendLength;
      m_socket->write(headBlock(a, a.body.size(), close));
      if (!head && !a.pauseGate.isEmpty()) {
        // With pauseAfter 4 and a body of 10 bytes, 4 go out now and 6 when the gate opens. A
        // value past the end sends the whole body first and leaves only the finishing step to the
        // gate.
        const qint64 first = qBound<qint64>(0, a.pauseAfter, a.body.size());
        m_socket->write(a.body.left(first));
        QPointer<FakePortalConnection> self(this);
        m_portal->whenReleased(a.pauseGate, [self, rest = a.body.mid(first), close] {
          if (!self || self->m_closed) return;
          self->m_socket->write(rest);
          self->finishAnswer(close);
        });
        return;
      }
      if (!head) m_socket->write(a.body);
      finishAnswer(close);  // a request may already be waiting in the buffer
      return;
    }
  }

  void trickle(const FakeAnswer &a, qint64 from, bool close) {
    if (m_closed) return;
    // At least one byte per step, so the body always advances. Ten bytes with trickleBytes 4 go
    // out as 4, 4 and 2, the first at once; an empty body finishes straight away.
    const qint64 n = qMin(qMax<qint64>(a.trickleBytes, 1), a.body.size() - from);
    m_socket->write(a.body.constData() + from, n);
    if (from + n >= a.body.size()) {
      finishAnswer(close);
      return;
    }
    QPointer<FakePortalConnection> self(this);
    QTimer::singleShot(a.trickleMs, Qt::PreciseTimer, this, [self, a, from, n, close] {
      if (self) self->trickle(a, from + n, close);
    });
  }

  void finishAnswer(bool close) {
    if (close) {
      // Pending writes are sent before the socket closes. m_waiting stays true, so nothing more is
      // read as a request.
      m_socket->disconnectFromHost();
      return;
    }
    m_waiting = false;
    process();
  }

  static QByteArray headBlock(const FakeAnswer &a, qint64 contentLength, bool close) {
    QByteArray h = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) + "\r\n";
    if (!a.contentType.isEmpty()) h += "Content-Type: " + a.contentType + "\r\n";
    // A reply to HEAD also carries the length of the body that is left out.
    if (a.sendLength) h += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    h += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    for (const auto &[name, value] : a.extraHeaders) h += name + ": " + value + "\r\n";
    return h + "\r\n";
  }

  void badRequest() {
    m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    m_socket->disconnectFromHost();
    // Ends the loop in process(), so the bytes after a malformed request are not parsed.
    m_closed = true;
  }

  FakePortal *m_portal;
  QTcpSocket *m_socket;
  int m_id;
  QByteArray m_in;
  State m_state = State::Head;
  qint64 m_remaining = 0;
  bool m_waiting = false;  // an answer is due; later requests wait for it
  bool m_closed = false;
  bool m_keepBodies = true;
  FakeRequest m_request;
  std::optional<FakeMultipartParser> m_multipart;
};

// ---------------------------------------------------------------------------------------------
// FakePortal

FakePortal::FakePortal(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
  m_default = FakeAnswer::json(R"({"detail":"Not Found"})", 404);
  // Port 0 lets the system choose a free port, so several portals can run side by side; port()
  // tells which one it was.
  if (!m_server->listen(QHostAddress::LocalHost, 0))
    qFatal("FakePortal: cannot listen: %s", qPrintable(m_server->errorString()));
  connect(m_server, &QTcpServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, hence the loop. Connection numbers
    // start at 1.
    while (QTcpSocket *s = m_server->nextPendingConnection())
      new FakePortalConnection(this, s, ++m_connectionCount);
  });
}

void FakePortal::takeWhatHasArrived() {
  // Accepting here emits newConnection, whose handler creates the connection objects visited
  // below.
  while (m_server->waitForNewConnection(0)) {
  }
  // Walks a copy, because handlers that run meanwhile may change m_connections.
  const QList<FakePortalConnection *> connections = m_connections;
  for (FakePortalConnection *c : connections) c->takeArrived();
}

FakePortal::~FakePortal() {
  // Connections refer back to the portal; end them before its members go.
  while (!m_connections.isEmpty()) delete m_connections.constFirst();
}

QString FakePortal::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

quint16 FakePortal::port() const { return m_server->serverPort(); }

void FakePortal::on(const QByteArray &method, const QByteArray &pathPrefix, FakeAnswer answer) {
  for (Route &r : m_routes) {
    // Setting the same method and prefix again replaces the answer in place; there are no
    // duplicate routes.
    if (r.method == method && r.prefix == pathPrefix) {
      r.answer = std::move(answer);
      return;
    }
  }
  m_routes.append({method, pathPrefix, std::move(answer)});
}

void FakePortal::once(FakeAnswer answer) { m_once.push_back(std::move(answer)); }

void FakePortal::setDefault(FakeAnswer a) { m_default = std::move(a); }

void FakePortal::clearScript() {
  // Removes only the scripted answers; recorded requests, open connections and gates stay as they
  // are.
  m_routes.clear();
  m_once.clear();
  m_default = FakeAnswer::json(R"({"detail":"Not Found"})", 404);
}

void FakePortal::setKeepBodies(bool keep) { m_keepBodies = keep; }

FakeRequest FakePortal::last() const {
  return m_requests.isEmpty() ? FakeRequest() : m_requests.last();
}

void FakePortal::clear() { m_requests.clear(); }

void FakePortal::setReading(bool on) {
  m_reading = on;
  for (FakePortalConnection *c : m_connections) c->setReading(on);
}

QString FakePortal::refusedUrl() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0))
    qFatal("FakePortal: cannot listen: %s", qPrintable(probe.errorString()));
  const quint16 port = probe.serverPort();
  // Once closed, nothing listens on the port just assigned, so connecting is refused as long as no
  // other program takes it.
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

void FakePortal::record(const FakeRequest &r) {
  m_requests.append(r);
  emit requestReceived(r);
}

FakeAnswer FakePortal::answerFor(const FakeRequest &r) {
  // Queued answers come first, whatever the method or path, and each is used once. Then the
  // longest matching prefix wins: with routes for /api and /api/files, a request for /api/files/7
  // gets the second. The default comes last.
  if (!m_once.empty()) {
    FakeAnswer a = std::move(m_once.front());
    m_once.pop_front();
    return a;
  }
  const QByteArray path = r.path();
  const Route *best = nullptr;
  for (const Route &route : m_routes) {
    if (route.method == r.method && path.startsWith(route.prefix) &&
        (!best || route.prefix.size() > best->prefix.size()))
      best = &route;
  }
  return best ? best->answer : m_default;
}

void FakePortal::release(const QByteArray &gate) {
  if (!m_released.contains(gate)) m_released.append(gate);
  // Taken out of m_held before running, so a callback may hold or release gates without changing
  // the list being walked.
  const QList<std::function<void()>> waiting = m_held.take(gate);
  for (const auto &send : waiting) send();
}

void FakePortal::whenReleased(const QByteArray &gate, std::function<void()> then) {
  if (m_released.contains(gate))
    then();
  else
    m_held[gate].append(std::move(then));
}

int FakePortal::heldAt(const QByteArray &gate) const {
  // Counts held answers and paused bodies alike; a gate that is unknown or already released gives
  // 0.
  return int(m_held.value(gate).size());
}
