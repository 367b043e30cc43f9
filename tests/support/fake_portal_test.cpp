/*
 * Checks a scripted loopback HTTP server by sending it real requests and comparing what the client
 * receives with what the server recorded. Apart from the parser test, which feeds
 * FakeMultipartParser directly, each test sets up its own FakePortal, sends to it through the
 * shared QNetworkAccessManager or a bare QTcpSocket, and then waits. Client and server live on the
 * same thread, so waits must run the event loop; a blocking wait for an answer would keep the
 * portal from sending it. Replies are declared after their portal, so they are destroyed first.
 */
#include "fake_portal.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using Mode = FakeAnswer::Mode;

namespace {

// Bytes that tempt a multipart reader: CRLFs, dashes and near-copies of a delimiter.
QByteArray trickyBytes(qsizetype size, const QByteArray &boundary) {
  // A real delimiter is CRLF, two dashes and the whole boundary, and each seed stops short of
  // that. With boundary b0und the second is CRLF--b0 (5 / 2 keeps 2 characters) and the fourth is
  // -b0und, one dash too few. The last seed gives its length because its leading zero byte would
  // otherwise end the string at once.
  const QByteArray seeds[] = {"\r\n--", "\r\n--" + boundary.left(boundary.size() / 2), "\r\n\r\n",
                              "-" + boundary, QByteArray("\0\xff\r", 3)};
  QByteArray out;
  out.reserve(size);
  // The fixed start makes every run produce the same bytes, and unsigned arithmetic wraps by
  // definition. The first step gives x = 3554416254: x >> 16 is 54236, divisible by 7, so a seed
  // is taken, and (x >> 8) % 5 is 3. The output therefore opens with a dash and the boundary,
  // which is a near-delimiter right where a part's data starts.
  quint32 x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    if ((x >> 16) % 7 == 0)
      out += seeds[(x >> 8) % 5];
    else
      out += char(x >> 24);
  }
  // The last seed may overshoot: at 299 of 300 bytes a four-byte seed makes 303.
  out.truncate(size);
  return out;
}

// A random-access device that makes up its content, so a huge upload needs no memory.
class PatternDevice : public QIODevice {
public:
  explicit PatternDevice(qint64 size) : m_size(size) {}
  qint64 size() const override { return m_size; }
  // Random access with a known size lets Qt work out Content-Length beforehand and stream the
  // upload, where a sequential device would have to be buffered first.
  bool isSequential() const override { return false; }
  // Depends on the position alone, so a receiver can check any byte without a reference copy. i *
  // 31 by itself repeats every 256 bytes; adding i >> 12 shifts the pattern at each 4096-byte
  // block, so byteAt(0) is 0 but byteAt(4096) is 1 and a block that is lost or swapped with its
  // neighbour shows up.
  static char byteAt(qint64 i) { return char((i * 31 + (i >> 12)) & 0xff); }

protected:
  qint64 readData(char *data, qint64 max) override {
    // QIODevice moves pos() forward itself after the read. At the end m_size - pos() is 0, so
    // nothing is copied and 0 is returned.
    const qint64 n = qMin(max, m_size - pos());
    for (qint64 i = 0; i < n; ++i) data[i] = byteAt(pos() + i);
    return n;
  }
  // QIODevice declares this pure virtual, so it has to exist; -1 reports that writing fails.
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  qint64 m_size;
};

// The name goes between the quotes unescaped, so it must not contain a quote or a line break. The
// same holds for both names in filePart().
QHttpPart textPart(const QByteArray &name, const QByteArray &value) {
  QHttpPart p;
  p.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
  p.setBody(value);
  return p;
}

// Leaves the body unset: the caller adds either bytes with setBody() or a stream with
// setBodyDevice().
QHttpPart filePart(const QByteArray &name, const QByteArray &fileName) {
  QHttpPart p;
  p.setHeader(QNetworkRequest::ContentDispositionHeader,
              "form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"");
  p.setHeader(QNetworkRequest::ContentTypeHeader, "application/zip");
  return p;
}

// Returns false only on timeout. A failed request also emits finished, so callers still have to
// check error().
bool waitFinished(QNetworkReply *reply, int timeoutMs = 30000) {
  // The spy sees only signals emitted after it is made; without this check an already finished
  // reply would wait out the whole timeout.
  if (reply->isFinished()) return true;
  QSignalSpy spy(reply, &QNetworkReply::finished);
  return spy.wait(timeoutMs);
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the table whose
// rows its namesake runs through one by one. A failed check returns from the function it stands
// in, which is why checks inside lambdas need extra care.
class FakePortalTest : public QObject {
  Q_OBJECT

private:
  // Shared by all tests, and it keeps idle connections for reuse per host and port. Tests stay
  // apart because each portal listens on a port of its own.
  QNetworkAccessManager nam;

  QNetworkReply *get(const QString &url) {
    // StrictMode turns a malformed URL into an invalid one instead of quietly repairing it, so a
    // typing slip in a test shows up as an error.
    return nam.get(QNetworkRequest(QUrl(url, QUrl::StrictMode)));
  }

private slots:
  void rawTargetIsRecordedAsSent_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("query");
    // Decoding %2F would turn one path segment into two, and in the next row a decoded %3F would
    // start a query that was never sent.
    QTest::newRow("encoded slash") << QByteArray("/vendrales/get_fichas/A%2FB")
                                   << QByteArray("/vendrales/get_fichas/A%2FB") << QByteArray();
    QTest::newRow("encoded question mark and hash")
        << QByteArray("/x/a%3Fb%23c") << QByteArray("/x/a%3Fb%23c") << QByteArray();
    QTest::newRow("utf-8 and query") << QByteArray("/x/Espa%C3%B1a?page=2&q=a%20b")
                                     << QByteArray("/x/Espa%C3%B1a") << QByteArray("page=2&q=a%20b");
  }
  void rawTargetIsRecordedAsSent() {
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, query);
    FakePortal portal;
    portal.on("GET", "/", FakeAnswer::json(R"({"ok":true})"));
    // The target is already percent-encoded, so it is parsed with fromEncoded() to reach the wire
    // without being encoded a second time.
    QNetworkRequest req(QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(portal.port()) +
                                          target, QUrl::StrictMode));
    req.setRawHeader("Authorization", "Bearer tok");
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    QVERIFY(waitFinished(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray(R"({"ok":true})"));
    QCOMPARE(portal.count(), 1);
    const FakeRequest r = portal.last();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.rawTarget, target);
    QCOMPARE(r.path(), path);
    QCOMPARE(r.query(), query);
    // Asked with a capital A although the stored key is lower-case, as the next line confirms: the
    // lookup must ignore the case of its argument.
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok"));
    QVERIFY(r.headers.contains("authorization"));
    QCOMPARE(r.bodySize, 0);
  }

  void multipartPostIsParsed() {
    FakePortal portal;
    portal.on("POST", "/auth/login", FakeAnswer::json(R"({"access_token":"t"})"));
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multi->append(textPart("username", "ana@example.com"));
    QHttpPart file = filePart("file", "fichas.zip");
    // Built from the boundary this very request will use; near-copies of another boundary would
    // not put the parser to the test.
    const QByteArray content = trickyBytes(200000, multi->boundary());
    file.setBody(content);
    multi->append(file);
    std::unique_ptr<QNetworkReply> reply(
        nam.post(QNetworkRequest(QUrl(portal.baseUrl() + "auth/login")), multi));
    // post() does not take ownership, and the multipart must live as long as the upload. As a
    // child of the reply it is deleted together with it.
    multi->setParent(reply.get());
    QVERIFY(waitFinished(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    const FakeRequest r = portal.last();
    QVERIFY(r.header("content-type").startsWith("multipart/form-data"));
    // Content-Length counts the whole multipart body, delimiters and part headers included, so it
    // is larger than the sizes of the parts added up.
    QCOMPARE(r.bodySize, r.header("content-length").toLongLong());
    QCOMPARE(r.body.size(), r.bodySize);
    QCOMPARE(r.parts.size(), 2);
    QCOMPARE(r.parts[0].name, QByteArray("username"));
    QCOMPARE(r.parts[0].fileName, QByteArray());
    QCOMPARE(r.parts[0].data, QByteArray("ana@example.com"));
    QCOMPARE(r.parts[1].name, QByteArray("file"));
    QCOMPARE(r.parts[1].fileName, QByteArray("fichas.zip"));
    QCOMPARE(r.parts[1].contentType, QByteArray("application/zip"));
    QCOMPARE(r.parts[1].size, content.size());
    QVERIFY(r.parts[1].data == content);
    QCOMPARE(r.part("file").fileName, QByteArray("fichas.zip"));
    QVERIFY(!r.hasPart("password"));
  }

  // Every way of cutting the body into two reads, then one byte at a time.
  void multipartParserIsIndependentOfReadSizes() {
    const QByteArray boundary = "b0und";
    const QByteArray data = trickyBytes(300, boundary);
    // Each piece covers one rule: a preamble to skip, blanks after a delimiter, a lower-case
    // header name, an encoded filename* (a%20b.zip becomes "a b.zip"), and a third part with no
    // headers at all. The delimiter in the epilogue must not open a fourth part.
    const QByteArray body = "preamble\r\n--b0und\r\n"
                            "Content-Disposition: form-data; name=\"note\"\r\n\r\n"
                            "hola\r\n--b0und  \r\n"
                            "content-disposition: form-data; name=\"f\"; filename*=UTF-8''a%20b.zip\r\n"
                            "Content-Type: application/zip\r\n\r\n" +
                            data + "\r\n--b0und\r\n\r\nbare\r\n--b0und--\r\nepilogue\r\n--b0und\r\n";
    QCOMPARE(FakeMultipartParser::boundaryOf("multipart/form-data; boundary=\"b0und\""), boundary);
    QCOMPARE(FakeMultipartParser::boundaryOf("Multipart/Form-Data; charset=x; boundary=b0und"),
             boundary);
    QCOMPARE(FakeMultipartParser::boundaryOf("application/json"), QByteArray());

    // QVERIFY2 returns from this lambda only, so the loop below asks currentTestFailed() to stop
    // at the first bad cut. The size is checked before parts are indexed.
    auto check = [&](FakeMultipartParser &p, const QByteArray &where) {
      const QList<FakeRequest::Part> parts = p.parts();
      QVERIFY2(p.complete(), where.constData());
      QVERIFY2(parts.size() == 3, where.constData());
      QVERIFY2(parts[0].name == "note" && parts[0].data == "hola", where.constData());
      QVERIFY2(parts[1].name == "f" && parts[1].fileName == "a b.zip", where.constData());
      QVERIFY2(parts[1].contentType == "application/zip", where.constData());
      QVERIFY2(parts[1].data == data && parts[1].size == data.size(), where.constData());
      QVERIFY2(parts[2].name.isEmpty() && parts[2].data == "bare", where.constData());
    };
    // Both ends are included, so cut 0 feeds an empty first piece and cut body.size() an empty
    // second one.
    for (qsizetype cut = 0; cut <= body.size(); ++cut) {
      FakeMultipartParser p(boundary);
      p.feed(QByteArrayView(body).first(cut));
      p.feed(QByteArrayView(body).sliced(cut));
      check(p, "cut at " + QByteArray::number(cut));
      if (QTest::currentTestFailed()) return;
    }
    FakeMultipartParser bytewise(boundary);
    // The view points at the loop variable and is valid only during the call, so the parser has to
    // copy whatever it still needs later.
    for (char c : body) bytewise.feed(QByteArrayView(&c, 1));
    check(bytewise, "one byte at a time");

    // With keepData false the sizes must still be right while no data is stored.
    FakeMultipartParser counting(boundary, false);
    counting.feed(body);
    QCOMPARE(counting.parts().size(), 3);
    QCOMPARE(counting.parts()[1].size, data.size());
    QVERIFY(counting.parts()[1].data.isEmpty());
  }

  void failuresReachTheClientAsExpected_data() {
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    QTest::addColumn<QVariant>("statusSeen");
    QTest::addColumn<QByteArray>("bodySeen");
    const QByteArray detail = R"({"detail":"x"})";
    // The refused row never reaches the portal, so its mode and status have no effect. An invalid
    // QVariant in statusSeen means that no status line arrived.
    QTest::newRow("refused") << true << int(Mode::Normal) << 200
                             << int(QNetworkReply::ConnectionRefusedError) << QVariant()
                             << QByteArray();
    QTest::newRow("closed without answer")
        << false << int(Mode::CloseWithoutAnswer) << 200
        << int(QNetworkReply::RemoteHostClosedError) << QVariant() << QByteArray();
    // The status line did arrive here, so the client reports 200 together with an error: a status
    // of 200 alone does not prove a whole answer.
    QTest::newRow("cut after headers")
        << false << int(Mode::CutAfterHeaders) << 200
        << int(QNetworkReply::RemoteHostClosedError) << QVariant(200) << QByteArray();
    QTest::newRow("400 with body") << false << int(Mode::Normal) << 400
                                   << int(QNetworkReply::ProtocolInvalidOperationError)
                                   << QVariant(400) << detail;
    QTest::newRow("401 with body") << false << int(Mode::Normal) << 401
                                   << int(QNetworkReply::AuthenticationRequiredError)
                                   << QVariant(401) << detail;
    QTest::newRow("500 with body") << false << int(Mode::Normal) << 500
                                   << int(QNetworkReply::InternalServerError) << QVariant(500)
                                   << detail;
  }
  void failuresReachTheClientAsExpected() {
    QFETCH(bool, refused);
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(QVariant, statusSeen);
    QFETCH(QByteArray, bodySeen);
    FakePortal portal;
    // A route, not once(): Qt resends a request whose connection closed before any answer.
    portal.on("GET", "/", FakeAnswer::withMode(Mode(mode), status, R"({"detail":"x"})"));
    const QString base = refused ? FakePortal::refusedUrl() : portal.baseUrl();
    std::unique_ptr<QNetworkReply> reply(get(base + "users/get_all_users_portal"));
    QVERIFY(waitFinished(reply.get()));
    QCOMPARE(int(reply->error()), error);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute), statusSeen);
    // An empty bodySeen means the body is not compared, not that it has to be empty.
    if (!bodySeen.isEmpty()) QCOMPARE(reply->readAll(), bodySeen);
    // Only tells none from some, because a resent request makes the count larger than 1.
    QCOMPARE(portal.count() > 0, !refused);
  }

  void keepAliveServesSeveralRequestsOnOneConnection() {
    FakePortal portal;
    portal.once(FakeAnswer::json("[1]"));
    portal.once(FakeAnswer::bytes("zip bytes"));
    // One request at a time: each reply is read and destroyed before the next is sent, so the
    // client can reuse the idle connection. The expected lengths are 3 and 9.
    for (const QByteArray &expected : {QByteArray("[1]"), QByteArray("zip bytes")}) {
      std::unique_ptr<QNetworkReply> reply(get(portal.baseUrl() + "a"));
      QVERIFY(waitFinished(reply.get()));
      QCOMPARE(reply->error(), QNetworkReply::NoError);
      QCOMPARE(reply->readAll(), expected);
      QCOMPARE(reply->rawHeader("Connection"), QByteArray("keep-alive"));
      QCOMPARE(reply->rawHeader("Content-Length"), QByteArray::number(expected.size()));
    }
    QCOMPARE(portal.count(), 2);
    QCOMPARE(portal.requests()[0].connection, portal.requests()[1].connection);
    QCOMPARE(portal.connectionCount(), 1);
  }

  void scriptPicksOnceThenLongestRouteThenDefault() {
    FakePortal portal;
    portal.on("GET", "/vendrales/", FakeAnswer::json("1"));
    portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json("old"));
    portal.on("GET", "/vendrales/get_fichas/", FakeAnswer::json("2"));  // replaces "old"
    portal.on("DELETE", "/vendrales/get_fichas/", FakeAnswer::json("3"));
    portal.once(FakeAnswer::json("first"));
    portal.once(FakeAnswer::json("second"));
    // The order matters, since the first two steps use up the once() answers although a route
    // matches them too. The third matches both GET prefixes and takes the 22-character one over
    // the 11-character one; the fourth matches only the shorter, the last none.
    const QList<QPair<QString, QByteArray>> steps = {
        {"vendrales/get_fichas/x", "first"}, {"vendrales/get_fichas/x", "second"},
        {"vendrales/get_fichas/x?q=1", "2"}, {"vendrales/get_flyers", "1"},
        {"users/x", R"({"detail":"Not Found"})"},
    };
    for (const auto &[path, expected] : steps) {
      std::unique_ptr<QNetworkReply> reply(get(portal.baseUrl() + path));
      QVERIFY(waitFinished(reply.get()));
      QCOMPARE(reply->readAll(), expected);
    }
    std::unique_ptr<QNetworkReply> del(
        nam.deleteResource(QNetworkRequest(QUrl(portal.baseUrl() + "vendrales/get_fichas/x"))));
    QVERIFY(waitFinished(del.get()));
    QCOMPARE(del->readAll(), QByteArray("3"));
    QCOMPARE(portal.last().method, QByteArray("DELETE"));

    portal.setDefault(FakeAnswer::text("nothing", 410));
    std::unique_ptr<QNetworkReply> other(get(portal.baseUrl() + "users/x"));
    QVERIFY(waitFinished(other.get()));
    QCOMPARE(other->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 410);
    QCOMPARE(other->header(QNetworkRequest::ContentTypeHeader).toString(),
             QString("text/plain; charset=utf-8"));

    // Five steps, the DELETE and the request for the new default make 7.
    QCOMPARE(portal.count(), 7);
    portal.clear();
    QCOMPARE(portal.count(), 0);
    QCOMPARE(portal.last().method, QByteArray());
  }

  void requestReceivedMayScriptTheAnswer() {
    FakePortal portal;
    // Sender and receiver share a thread, so the slot runs inside the emit and its once() answer
    // is queued before the portal chooses. No route is set, so an answer queued too late would
    // show as the default 404.
    connect(&portal, &FakePortal::requestReceived, &portal, [&portal](const FakeRequest &r) {
      portal.once(FakeAnswer::json("\"" + r.path() + "\""));
    });
    std::unique_ptr<QNetworkReply> reply(get(portal.baseUrl() + "echo"));
    QVERIFY(waitFinished(reply.get()));
    QCOMPARE(reply->readAll(), QByteArray("\"/echo\""));
  }

  // Followed redirects are left out: Qt 6.4 now and then resends the redirected request once.
  void extraHeadersAreSent() {
    FakePortal portal;
    FakeAnswer redirect = FakeAnswer::json("{}", 302);
    redirect.extraHeaders = {{"Location", "/moved"}, {"X-Trace", "7"}};
    portal.on("GET", "/old", redirect);
    QNetworkRequest req(QUrl(portal.baseUrl() + "old"));
    // Qt 6 follows redirects by default; the manual policy hands the 302 itself to the test and
    // keeps the count at 1.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(nam.get(req));
    QVERIFY(waitFinished(reply.get()));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
    QCOMPARE(reply->rawHeader("Location"), QByteArray("/moved"));
    QCOMPARE(reply->rawHeader("X-Trace"), QByteArray("7"));
    QCOMPARE(reply->readAll(), QByteArray("{}"));
    QCOMPARE(portal.count(), 1);
  }

  void delayedAnswerArrivesAfterItsDelay() {
    FakePortal portal;
    FakeAnswer slow = FakeAnswer::json("{}");
    slow.delayMs = 400;
    portal.once(slow);
    QElapsedTimer sinceRequest;
    // The clock starts when the portal has the whole request, so time spent connecting cannot make
    // up for a delay that is too short.
    connect(&portal, &FakePortal::requestReceived, &portal, [&] { sinceRequest.start(); });
    std::unique_ptr<QNetworkReply> reply(get(portal.baseUrl() + "slow"));
    QTRY_COMPARE(portal.count(), 1);
    QVERIFY(!reply->isFinished());
    QVERIFY(waitFinished(reply.get()));
    QVERIFY2(sinceRequest.elapsed() >= 400, QByteArray::number(sinceRequest.elapsed()).constData());
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("{}"));
  }

  // A body stopped part-way, with or without its length: a client sees a transfer half-way.
  void pausedBodiesGoOnWhenReleased_data() {
    QTest::addColumn<bool>("withLength");
    QTest::newRow("with Content-Length") << true;
    QTest::newRow("ended by the close") << false;
  }
  void pausedBodiesGoOnWhenReleased() {
    QFETCH(bool, withLength);
    FakePortal portal;
    const QByteArray body = QByteArray("first part|") + QByteArray(5000, 'x') + "|the end";
    // "first part|" is 11 bytes long, so the pause falls right after the bar, with 5008 of the
    // 5019 bytes still to come.
    FakeAnswer paused = FakeAnswer::bytes(body).pausedAfter(11, "rest");
    portal.once(withLength ? paused : paused.withoutLength());
    std::unique_ptr<QNetworkReply> reply(get(portal.baseUrl() + "picture"));
    QTRY_COMPARE(portal.heldAt("rest"), 1);
    QTRY_COMPARE(reply->bytesAvailable(), 11);
    // peek() leaves the bytes in the reply, so the readAll() at the end can be compared with the
    // whole body.
    QCOMPARE(reply->peek(11), QByteArray("first part|"));
    QCOMPARE(reply->hasRawHeader("Content-Length"), withLength);
    // Gives a portal that ignored the gate time to send the rest; without the wait the next check
    // could pass too early.
    QTest::qWait(100);
    QVERIFY(!reply->isFinished());
    portal.release("rest");
    QVERIFY(waitFinished(reply.get()));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), body);
  }

  void neverAnswerKeepsTheClientWaiting() {
    FakePortal portal;
    portal.once(FakeAnswer::withMode(Mode::NeverAnswer));
    std::unique_ptr<QNetworkReply> reply(get(portal.baseUrl() + "hang"));
    // Waits until the request is recorded, so the silence that follows comes from the portal and
    // not from a slow connection.
    QTRY_COMPARE(portal.count(), 1);
    QTest::qWait(300);
    QVERIFY(!reply->isFinished());
    reply->abort();
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
  }

  // Raw HTTP, for what the client library does not send by itself.
  void chunkedBodiesExpectContinueAndPipelining() {
    FakePortal portal;
    portal.on("POST", "/up", FakeAnswer::json("\"up\""));
    portal.on("GET", "/next", FakeAnswer::json("\"next\""));
    QTcpSocket sock;
    sock.connectToHost(QHostAddress::LocalHost, portal.port());
    // Blocking is fine for this step alone: the system completes the handshake for a listening
    // socket before the portal's event loop accepts it.
    QVERIFY(sock.waitForConnected(5000));
    QByteArray in;
    // Searches everything gathered since the last in.clear(), so each exchange has to clear first
    // or an older "up" would match. qWait() runs the loop that serves both the portal and this
    // socket.
    auto readUntil = [&](const QByteArray &needle) {
      QElapsedTimer t;
      t.start();
      while (!in.contains(needle) && t.elapsed() < 10000) {
        QTest::qWait(10);
        in += sock.readAll();
      }
      return in.contains(needle);
    };

    sock.write("POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
               "Expect: 100-continue\r\nContent-Type: text/plain\r\n\r\n");
    QVERIFY(readUntil("HTTP/1.1 100 Continue\r\n\r\n"));
    // The headers have arrived but the body has not, and a request is recorded only once it is
    // complete.
    QCOMPARE(portal.count(), 0);
    in.clear();
    // The cuts fall inside the chunks, after a chunk extension and before the trailer. Sizes 5 and
    // 6 carry "hello" and " world", 11 bytes in all; the trailer must be consumed without becoming
    // body data.
    const QByteArray pieces[] = {"5;ext=1\r\nhel", "lo\r\n", "6\r\n wor", "ld\r\n0\r\n",
                                 "X-Trailer: 1\r\n\r\n"};
    for (const QByteArray &p : pieces) {
      sock.write(p);
      // Lets each piece go out and be read by itself; written back to back they could arrive as
      // one.
      QTest::qWait(20);
    }
    QVERIFY(readUntil("\"up\""));
    QCOMPARE(portal.last().body, QByteArray("hello world"));
    QCOMPARE(portal.last().bodySize, 11);

    // Two requests in one write: both answered, in order, on the same connection.
    in.clear();
    // Nothing separates abc from GET, so Content-Length alone marks where the second request
    // starts. Reading too far would swallow it.
    sock.write("POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc"
               "GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY(readUntil("\"next\""));
    QVERIFY(in.indexOf("\"up\"") < in.indexOf("\"next\""));
    QCOMPARE(portal.count(), 3);
    QCOMPARE(portal.requests()[1].body, QByteArray("abc"));
    QCOMPARE(portal.last().rawTarget, QByteArray("/next"));
    QCOMPARE(portal.connectionCount(), 1);

    // Asked to close, the answer says so and the connection ends.
    in.clear();
    sock.write("GET /next HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QVERIFY(readUntil("\"next\""));
    QVERIFY(in.contains("Connection: close\r\n"));
    QTRY_COMPARE(sock.state(), QAbstractSocket::UnconnectedState);
  }

  void largeUploadsStream_data() {
    QTest::addColumn<bool>("keep");
    QTest::addColumn<qint64>("size");
    QTest::newRow("kept, 40 MB") << true << qint64(40) * 1024 * 1024;
    QTest::newRow("counted only, 300 MB") << false << qint64(300) * 1024 * 1024;
  }
  void largeUploadsStream() {
    QFETCH(bool, keep);
    QFETCH(qint64, size);
    FakePortal portal;
    portal.setKeepBodies(keep);
    portal.on("POST", "/carga/", FakeAnswer::json("true"));
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file = filePart("file", "big.zip");
    auto *device = new PatternDevice(size);
    QVERIFY(device->open(QIODevice::ReadOnly));
    // The part does not take ownership of the device, which must be open and outlive the upload.
    // The chain of parents, device to multipart to reply, frees all of it with the reply.
    file.setBodyDevice(device);
    multi->append(file);
    device->setParent(multi);
    std::unique_ptr<QNetworkReply> reply(
        nam.post(QNetworkRequest(QUrl(portal.baseUrl() + "carga/fichas")), multi));
    multi->setParent(reply.get());
    QVERIFY(waitFinished(reply.get(), 120000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    const FakeRequest r = portal.last();
    QCOMPARE(r.bodySize, r.header("content-length").toLongLong());
    QCOMPARE(r.body.size(), keep ? r.bodySize : 0);
    QCOMPARE(r.parts.size(), 1);
    QCOMPARE(r.parts[0].fileName, QByteArray("big.zip"));
    QCOMPARE(r.parts[0].size, size);
    QCOMPARE(r.parts[0].data.size(), keep ? size : 0);
    if (keep) {
      // Samples every 4099th byte, 10233 checks for 40 MB. As 4099 is 4096 + 3, each step lands at
      // another place in the 256-byte pattern: byteAt(4099) is (3 * 31 + 1) & 0xff = 94.
      for (qint64 i = 0; i < size; i += 4099)
        QVERIFY2(r.parts[0].data[i] == PatternDevice::byteAt(i), QByteArray::number(i).constData());
    }
  }
};

// Sockets and timers need an event loop but no display, so a QCoreApplication is enough. The
// include after it brings in the moc output, which a Q_OBJECT class defined in a .cpp file needs
// in order to link.
QTEST_GUILESS_MAIN(FakePortalTest)
#include "fake_portal_test.moc"
