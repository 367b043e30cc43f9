// The transport against servers that behave as real networks do: silent, slow, endless, or
// reached only through a proxy. Limits are shortened through the transport's setter so each
// case takes a few seconds.

#include "peak_memory.h"
#include "portal_outcomes.h"
#include "wire_server.h"
#include "features/auth/infrastructure/repositories/auth_repository_impl.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/preference_store.h"
#include "features/shared/infrastructure/logging/run_log.h"
#include "features/shared/infrastructure/portal/failure_mappings.h"
#include "features/shared/infrastructure/portal/curl_transfer.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/portal/transfers.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <map>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace portal_outcomes;

namespace {

const QString kToken = QStringLiteral("tok");
// Ends after one header line, without the blank line, so that each server can add its own length
// or connection header and then close the head.
const QByteArray kJsonHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

// Every answer this file scripts, by name, so the tables read as what the server does.
void silent(QTcpSocket *, const QByteArray &) {}

// Promises ten bytes and sends none: the client knows the status and waits for a body.
void silentAfterHeaders(QTcpSocket *s, const QByteArray &)
{
    s->write(kJsonHead + "Content-Length: 10\r\n\r\n");
}

void silentMidBody(QTcpSocket *s, const QByteArray &)
{
    // Three of the ten promised bytes go out, so the silence starts when the body is already being
    // received.
    s->write(kJsonHead + "Content-Length: 10\r\n\r\n[1,");
}

// "[1,2]" a byte every 1.5 s: below any average speed a limit could ask for, yet moving.
void trickle(QTcpSocket *s, const QByteArray &)
{
    s->write(kJsonHead + "Content-Length: 5\r\n\r\n");
    // The timer is a child of the socket, so a client that hangs up early ends the timer with its
    // connection.
    auto *timer = new QTimer(s);
    auto sent = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, s, [s, timer, sent] {
        static const QByteArray body = "[1,2]";
        // The first tick sends "[" and the fifth sends "]", which brings the count to 5 and stops
        // the timer. The whole body takes about 7.5 s.
        s->write(body.mid((*sent)++, 1));
        if (*sent == body.size())
            timer->stop();
    });
    timer->start(1500);
}

// A list that goes on until the client hangs up or `cap` bytes went out.
WireServer::Answer endless(QByteArray head, qint64 cap, std::shared_ptr<qint64> sent)
{
    return [head, cap, sent](QTcpSocket *s, const QByteArray &) {
        // The head passed in decides the framing, so a caller that asks for chunked encoding gets
        // chunks without a second argument.
        const bool chunked = head.contains("chunked");
        QByteArray piece;
        // Each item is 23 bytes, so the loop stops at 11398 items, 262154 bytes, the first size
        // that reaches 256 KiB.
        while (piece.size() < (256 << 10))
            piece += R"({"nombre":"ficha.pdf"},)";
        // The size is taken before the piece is wrapped, as a chunk's length counts its data
        // alone: 262154 bytes are announced as 4000a.
        if (chunked)
            piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        // The opening bracket needs a chunk of its own, one byte long, when the body is chunked.
        s->write(head + (chunked ? "1\r\n[\r\n" : "["));
        // Refills the socket while less than 1 MiB waits in it, and runs again whenever
        // bytesWritten reports progress. The server therefore goes at the client's pace and its
        // own queue adds little to the memory measured in this process.
        const auto pump = [s, piece, cap, sent] {
            while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20)) {
                if (*sent >= cap) {
                    s->disconnectFromHost();
                    return;
                }
                // Counts bytes as they are queued, chunk framing included, so the total runs ahead
                // of what the client has received.
                s->write(piece);
                *sent += piece.size();
            }
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
        pump();
    };
}

// An answer of `bytes` of "[{},{},...]", a piece at a time so the server never holds much of it;
// its length declared, or told by closing the connection.
WireServer::Answer emptyObjects(int status, bool declared, qint64 bytes)
{
    return [status, declared, bytes](QTcpSocket *s, const QByteArray &) {
        // Each object takes three bytes with its comma, so the size asked for is rounded down to
        // whole objects.
        const qint64 count = bytes / 3;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n";
        // The body is the bracket plus three bytes per object, as the last comma becomes the
        // closing bracket. With bytes = 6 there are two objects, "[{},{}]", which is 3 * 2 + 1 = 7
        // bytes.
        head += declared ? "Content-Length: " + QByteArray::number(3 * count + 1) + "\r\n\r\n"
                         : QByteArray("Connection: close\r\n\r\n");
        s->write(head + '[');
        // Counts objects, not bytes: 65536 of them make a piece of 192 KiB.
        static constexpr qint64 kPiece = 64 << 10;
        const QByteArray piece = QByteArray("{},").repeated(kPiece);
        auto left = std::make_shared<qint64>(count);
        const auto pump = [s, left, piece] {
            // The test on what is left keeps later bytesWritten signals, which still come while
            // the last piece drains, from sending anything after the end.
            while (*left > 0 && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20)) {
                const qint64 n = std::min(*left, kPiece);
                QByteArray out = piece.left(3 * n);
                *left -= n;
                if (*left == 0) {
                    // Overwrites the comma after the last object, which would make the JSON
                    // malformed, without changing the length declared in the head.
                    out.back() = ']';
                    s->write(out);
                    // Qt closes the connection after the queued bytes have gone out. Without a
                    // declared length, this close is what tells the client that the body is
                    // complete.
                    s->disconnectFromHost();
                    return;
                }
                s->write(out);
            }
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
        pump();
    };
}

// Builds a complete sign-in answer around the given token; padding goes into an extra member, so
// it changes the size and not the meaning. Going through dump matters for tokens with line breaks:
// they are written as JSON escapes, so the answer stays valid JSON and the break comes back when
// it is parsed.
QByteArray signInAnswer(const QString &token, const QByteArray &padding = {})
{
    nlohmann::ordered_json answer{{"idUsuario", 3},      {"email", "ana@tezo.mx"},     {"nombre", "Ana"},
                                  {"fecha_alta", "2024-01-01"}, {"fecha_mod", "2024-02-01"}, {"role", "user"},
                                  {"token", token.toStdString()}, {"razon", "Sol"},          {"rfc", "FSO010101AB1"}};
    if (!padding.isEmpty())
        answer["relleno"] = padding.toStdString();
    return QByteArray::fromStdString(answer.dump());
}

// Declares the exact length, so the client knows where the body ends although the server leaves
// the connection open.
WireServer::Answer jsonAnswer(const QByteArray &body)
{
    return [body](QTcpSocket *s, const QByteArray &) {
        s->write(kJsonHead + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer pads every block and keeps freed ones a while.
constexpr qint64 kCheapReadBytes = qint64(128) << 20;
#else
// The 16 MiB of a huge answer would fit under this as plain bytes. Its 5.6 million empty objects
// would not: at 16 bytes for each parsed value they already take about 85 MiB. The limit therefore
// tells an answer given up early from one that was read and parsed whole.
constexpr qint64 kCheapReadBytes = qint64(32) << 20;
#endif

// Gives a task without a result the value true, so that a test can check it inside QVERIFY. An
// exception from the inner task passes through co_await to whoever waits for this one.
QCoro::Task<bool> ended(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// Returns an empty string when the log cannot be opened, so a check for some text in it fails
// instead of passing unnoticed.
QString logText(const QString &dir)
{
    QFile f(dir + QStringLiteral("/clientes-tezo.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString lastLogLine(const QString &dir)
{
    QFile f(dir + QStringLiteral("/clientes-tezo.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Without trimming, the line break at the end of the log would make the last element empty. An
    // empty log still splits into one empty element, so last() has something to return.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    return QString::fromUtf8(lines.last());
}

// A port whose one-place queue is full: a connect to it waits for an answer that never comes.
struct FullListener {
    int listener = -1;
    int queued = -1;
    // Stays 0 unless every step of the constructor worked; the test checks this before using the
    // listener.
    quint16 port = 0;
    FullListener()
    {
        // The zeroed address leaves the port at 0, which asks the kernel for a free one;
        // getsockname then writes the chosen port back into addr.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        // This connection takes the one place in the queue. The kernel completes it without an
        // accept, so connect returns here, and the place stays taken because nothing ever accepts
        // it.
        queued = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(queued, reinterpret_cast<sockaddr *>(&addr), len) != 0)
            port = 0;
    }
    // After an early return a descriptor may still be -1; closing that fails with an error and
    // does nothing else.
    ~FullListener()
    {
        ::close(queued);
        ::close(listener);
    }
};

} // namespace

// The transport and the run log are shared by the whole process, so a setting made in one test
// would reach the next. init and cleanup put them into a known state around each row, and a test
// that needs other limits sets them at its own start. The log folder lives as long as the test
// object, so all rows write to the same folder.
class WireTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_log;

private slots:
    // Qt Test runs this before each data row as well as each test. The first limit is for opening
    // a connection, the second for a stall.
    void init()
    {
        QVERIFY(RunLog::shared().open(m_log.path()));
        CurlTransport::shared().setLimits(5s, 2s);
        CurlTransport::shared().setProxy({});
    }
    // Runs after a failed row too, so its proxy, limits and open log do not stay behind.
    void cleanup()
    {
        CurlTransport::shared().setLimits(CurlTransport::kDefaultConnectLimit, CurlTransport::kDefaultStallLimit);
        CurlTransport::shared().setProxy({});
        RunLog::shared().close();
    }

    // An exchange on which nothing moves for the stall limit ends as "other", never before it,
    // whatever the request and wherever the answer stopped.
    void silenceEndsTheExchange_data()
    {
        // The function is wrapped because a row's value must have exactly the column's type; a
        // bare name would be a function pointer.
        QTest::addColumn<WireServer::Answer>("server");
        QTest::addColumn<QString>("request");
        QTest::newRow("silent after the request") << WireServer::Answer(silent) << "get";
        QTest::newRow("silent after the headers") << WireServer::Answer(silentAfterHeaders) << "get";
        QTest::newRow("silent mid-body") << WireServer::Answer(silentMidBody) << "get";
        QTest::newRow("sign-in form, silent") << WireServer::Answer(silent) << "form";
        QTest::newRow("deletion, silent after the headers") << WireServer::Answer(silentAfterHeaders) << "delete";
        QTest::newRow("download, silent mid-body") << WireServer::Answer(silentMidBody) << "download";
    }
    void silenceEndsTheExchange()
    {
        QFETCH(WireServer::Answer, server);
        QFETCH(QString, request);
        WireServer portal(server);
        PortalClient client(portal.url());
        QElapsedTimer clock;
        clock.start();
        QString outcome;
        if (request == "download") {
            QTemporaryDir folder;
            try {
                // saveIntoFolder yields no answer that could be turned into an outcome text, so
                // the kind of its failure is read here by hand.
                runToEnd(ended(saveIntoFolder(client, "f", kToken, folder.path(), "f.pdf")));
                outcome = "saved";
            } catch (const HttpFailure &f) {
                outcome = kindName(f.kind());
            }
            // The body had begun to arrive before the silence, so this also checks that a download
            // cut short leaves no visible file in the folder.
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        } else if (request == "get") {
            outcome = outcomeOf(client.get("x", kToken));
        } else if (request == "form") {
            outcome = outcomeOf(client.postForm("login/vendrales", {{"username", "a@b.mx"}}));
        } else {
            outcome = outcomeOf(client.deleteResource("x", kToken));
        }
        QCOMPARE(outcome, QStringLiteral("Other"));
        // The stall limit is 2 s; the 100 ms less allow for timers and clocks that do not tick
        // together.
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(lastLogLine(m_log.path()).contains(QStringLiteral("interrumpida: sin movimiento en 2 s")));
        // The dead connection is not kept for the next request.
        QTRY_COMPARE(portal.closed, portal.connections);
    }

    // What the login page shows for a portal that takes the sign-in and never answers; the page
    // is usable again.
    void aSilentSignInSaysCheckTheNetwork()
    {
        WireServer portal(silent);
        QTemporaryDir settings;
        // The settings live in a temporary file, so signing in here does not touch those of the
        // user who runs the tests.
        auto storage = std::make_shared<KeyValueStorageServiceImpl>(
            std::make_shared<PreferenceStore>(settings.filePath(QStringLiteral("s.ini"))));
        auto auth = std::make_shared<AuthNotifier>(std::make_shared<auth::AuthRepositoryImpl>(portal.url()), storage);
        QCoro::waitFor(auth->loginUser(QStringLiteral("ana@tezo.mx"), QStringLiteral("secreta")));
        // The silence ends as a stall in the transport, and the page shows it as a network problem
        // and not as wrong credentials.
        QCOMPARE(auth->state().errorMessage, QStringLiteral("Revisa tu conexion a la red"));
        QCOMPARE(auth->state().authStatus, AuthStatus::notAuthenticated);
    }

    // A sign-in answer is a few members: a huge one, success or refusal, is given up at a bound
    // that fits it, as a malformed answer is, and costs little memory on the way. One of a
    // size that fits still signs in.
    void aHugeSignInAnswerIsRefusedCheaply_data()
    {
        QTest::addColumn<WireServer::Answer>("server");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logged");
        // 16 MiB is 32 times the bound of 512 KiB, so a read that ignored the bound would show
        // clearly in the peak memory.
        const qint64 huge = 16 << 20;
        const QString red = QStringLiteral("Revisa tu conexion a la red");
        QTest::newRow("200, declared") << emptyObjects(200, true, huge) << red << "respuesta de mas de 512 KiB";
        QTest::newRow("200, until closed") << emptyObjects(200, false, huge) << red << "respuesta de mas de 512 KiB";
        QTest::newRow("401, declared") << emptyObjects(401, true, huge) << red << "respuesta de mas de 512 KiB";
        QTest::newRow("401, until closed") << emptyObjects(401, false, huge) << red << "respuesta de mas de 512 KiB";
        // 300 KiB stays under the bound, so the answer is read to its end and the 401 counts as a
        // failed sign-in, with another message and another log line than the rows above.
        QTest::newRow("401 of 300 KiB") << emptyObjects(401, true, 300 << 10) << "Error No Controlado"
                                        << "inicio de sesion fallido";
        // An empty message stands for success; the test derives the expected sign-in state from
        // it.
        QTest::newRow("200 of 300 KiB") << jsonAnswer(signInAnswer("t", QByteArray(300 << 10, 'r'))) << ""
                                        << "sesion iniciada";
    }
    void aHugeSignInAnswerIsRefusedCheaply()
    {
        QFETCH(WireServer::Answer, server);
        QFETCH(QString, message);
        QFETCH(QString, logged);
        WireServer portal(server);
        QTemporaryDir settings;
        auto storage = std::make_shared<KeyValueStorageServiceImpl>(
            std::make_shared<PreferenceStore>(settings.filePath(QStringLiteral("s.ini"))));
        auto auth = std::make_shared<AuthNotifier>(std::make_shared<auth::AuthRepositoryImpl>(portal.url()), storage);
        // Created after the storage and the notifier, so that building them does not count as
        // growth. The server runs in this process too, so what it queues is part of the measure.
        const PeakMemory peak;
        QCoro::waitFor(auth->loginUser(QStringLiteral("ana@tezo.mx"), QStringLiteral("secreta")));
        // When the peak cannot be measured, this check is skipped and the rest of the row still
        // counts.
        if (peak.valid())
            QVERIFY2(peak.grewBytes() < kCheapReadBytes,
                     qPrintable(QStringLiteral("%1 MiB more at the peak").arg(peak.grewBytes() >> 20)));
        QCOMPARE(auth->state().errorMessage, message);
        QCOMPARE(auth->state().authStatus, message.isEmpty() ? AuthStatus::authenticated : AuthStatus::notAuthenticated);
        const QString log = logText(m_log.path());
        QVERIFY2(log.contains(logged), qPrintable(log));
    }

    // Every error answer is read only for its "detail": a huge one ends at a bound that fits
    // that, as a malformed one does, whatever the request.
    void aHugeErrorBodyIsRefusedCheaply_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<QString>("message");
        QTest::newRow("list, 500 until closed") << "list" << 500 << false << "Other";
        QTest::newRow("list, 404 declared") << "list" << 404 << true << "Other";
        // The list rows see the transport's kind of failure, while the deletion rows pass it
        // through failure_mapping::change and see the message meant for the user.
        QTest::newRow("deletion, 400 until closed") << "delete" << 400 << false << "Revisa tu conexion a la red";
        QTest::newRow("deletion, 401 declared") << "delete" << 401 << true << "Revisa tu conexion a la red";
    }
    void aHugeErrorBodyIsRefusedCheaply()
    {
        QFETCH(QString, request);
        QFETCH(int, status);
        QFETCH(bool, declared);
        QFETCH(QString, message);
        WireServer portal(emptyObjects(status, declared, 16 << 20));
        PortalClient client(portal.url());
        const PeakMemory peak;
        QString got;
        if (request == "list") {
            // outcomeOf turns both the answer and the failure into text, so this branch needs no
            // handlers of its own.
            got = outcomeOf(client.get("users/get_all_users_portal", kToken, Expect::List));
        } else {
            try {
                runToEnd(client.deleteResource("users/delete/7", kToken));
                // A deletion that went through would leave this text and fail the comparison
                // below.
                got = "deleted";
            } catch (...) {
                try {
                    // Takes the pending exception and throws the one the user interface would get,
                    // so the handlers below belong to this inner try. If it returned without
                    // throwing, the text would stay empty and the comparison would fail.
                    failure_mapping::change(std::current_exception());
                } catch (const CustomError &e) {
                    got = e.message();
                } catch (const PlainFailure &) {
                    got = "PlainFailure";
                }
            }
        }
        if (peak.valid())
            QVERIFY2(peak.grewBytes() < kCheapReadBytes,
                     qPrintable(QStringLiteral("%1 MiB more at the peak").arg(peak.grewBytes() >> 20)));
        QCOMPARE(got, message);
        // The outcome alone does not tell this from other failures of the same kind; the log line
        // shows that the size bound ended the exchange.
        const QString log = logText(m_log.path());
        QVERIFY2(log.contains("respuesta de mas de 512 KiB"), qPrintable(log));
    }

    // A token that holds a line break or any other control character is a malformed sign-in
    // answer, and whatever holds one never reaches a header: no header line of the portal's
    // making ever leaves.
    void aTokenWithAControlCharacterNeverLeaves_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("CR LF") << QStringLiteral("t\r\nX-Inyectada: 1");
        QTest::newRow("LF") << QStringLiteral("t\nX-Inyectada: 1");
        QTest::newRow("CR") << QStringLiteral("t\rX-Inyectada: 1");
        QTest::newRow("NUL") << QStringLiteral("t") + QChar(0) + QStringLiteral("X-Inyectada: 1");
        QTest::newRow("tab") << QStringLiteral("t\tX-Inyectada: 1");
        // The hex escape ends at X, which is not a hex digit, so the text is DEL followed by the
        // header name.
        QTest::newRow("DEL") << QStringLiteral("t\x7FX-Inyectada: 1");
        // A control character outside ASCII: in UTF-8 it is the two bytes C2 85, which a check for
        // bytes below 0x20 would let pass.
        QTest::newRow("next line (U+0085)") << QStringLiteral("t\u0085X-Inyectada: 1");
    }
    void aTokenWithAControlCharacterNeverLeaves()
    {
        QFETCH(QString, token);
        // Declared before the server, whose handler holds a reference to it, so that it outlives
        // the server.
        QList<QByteArray> heads;
        WireServer portal([&heads, token](QTcpSocket *s, const QByteArray &head) {
            heads << head;
            // One request per connection, so every request is seen here.
            const QByteArray body = signInAnswer(token);
            s->write(kJsonHead + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
                     + body);
        });
        QTemporaryDir settings;
        auto store = std::make_shared<PreferenceStore>(settings.filePath(QStringLiteral("s.ini")));
        auto storage = std::make_shared<KeyValueStorageServiceImpl>(store);
        auto auth = std::make_shared<AuthNotifier>(std::make_shared<auth::AuthRepositoryImpl>(portal.url()), storage);
        QCoro::waitFor(auth->loginUser(QStringLiteral("ana@tezo.mx"), QStringLiteral("secreta")));
        // Not the message for a network problem: the answer arrived whole and it is its content
        // that is refused.
        QCOMPARE(auth->state().errorMessage, QStringLiteral("Error No Controlado"));
        QCOMPARE(auth->state().authStatus, AuthStatus::notAuthenticated);
        // A refused token must not be stored either, or a later start could read it back and use
        // it.
        QVERIFY(!storage->getValue<QString>(QStringLiteral("token")));

        // Whatever else holds such a token sends nothing with it.
        PortalClient client(portal.url());
        // All three requests run before anything is checked, so whatever they might send is
        // already in the list of heads.
        const QStringList outcomes{outcomeOf(client.get("vendrales/get_fichas/x", token)),
                                   outcomeOf(client.deleteResource("users/delete/7", token)),
                                   outcomeOf(client.sendJson("PUT", "users/update/7", token, {{"nombre", "Ana"}}))};
        // Checked before the counts, so that if a token did split a header, the failure shows the
        // head it happened in.
        for (const QByteArray &head : heads)
            for (const QByteArray &line : head.split('\n'))
                QVERIFY2(!line.trimmed().startsWith("X-Inyectada"), head.constData());
        QCOMPARE(outcomes, QStringList(3, QStringLiteral("PlainFailure")));
        // The sign-in is the one request that reached the server; the three that carry the token
        // failed before sending.
        QCOMPARE(heads.size(), 1);
        QVERIFY2(heads.first().startsWith("POST /login/vendrales "), heads.first().constData());
    }

    // A redirect's Location becomes the next request line: one that holds a control character
    // is not followed, and nothing of it reaches the wire.
    void aRedirectWithAControlCharacterIsNotFollowed_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("outcome");
        // libcurl ends the header's value at a CR.
        QTest::newRow("CR inside") << QByteArray("/nuevo\rX-Inyectada: 1") << R"(200 json:{"ok":true})";
        // The hex escape ends at X here as well, so a single byte 0x01 sits inside the path.
        QTest::newRow("control character") << QByteArray("/nuevo\x01X-Inyectada: 1") << "Other";
        QTest::newRow("DEL") << QByteArray("/nuevo\x7F") << "Other";
        // Percent signs and digits are ordinary characters on the wire. The line break stays
        // encoded in the request line, so this redirect may be followed.
        QTest::newRow("percent-encoded line break") << QByteArray("/nuevo%0D%0AX-Inyectada:%201")
                                                    << R"(200 json:{"ok":true})";
    }
    void aRedirectWithAControlCharacterIsNotFollowed()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, outcome);
        QList<QByteArray> heads;
        WireServer portal([&heads, location](QTcpSocket *s, const QByteArray &head) {
            heads << head;
            // The space after the path makes this match the first request alone; whatever follows
            // the redirect gets the JSON answer, whose body is 11 bytes.
            if (head.startsWith("GET /viejo "))
                s->write("HTTP/1.1 302 Found\r\nLocation: " + location
                         + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            else
                s->write(kJsonHead + "Content-Length: 11\r\n\r\n{\"ok\":true}");
        });
        PortalClient client(portal.url());
        QCOMPARE(outcomeOf(client.get("viejo", kToken)), outcome);
        // One request means that the redirect was refused; a followed one adds the request for the
        // new path.
        QCOMPARE(heads.size(), outcome == "Other" ? 1 : 2);
        if (heads.size() == 2)
            QVERIFY2(heads[1].startsWith("GET /nuevo"), heads[1].constData());
        for (const QByteArray &head : heads) {
            for (const QByteArray &line : head.split('\n'))
                QVERIFY2(!line.trimmed().startsWith("X-Inyectada"), head.constData());
            // In a well-formed head each CR comes with an LF, so a stray CR carried over from the
            // Location makes the two counts differ. The message is percent-encoded to make such a
            // character visible.
            QVERIFY2(head.count('\r') == head.count('\n'), head.toPercentEncoding().constData());
        }
    }

    // Less than a byte a second with a three-second limit: slow, but moving, so never cut.
    void aTrickleIsNeverCut()
    {
        // Bytes come 1.5 s apart, well inside the stall limit of 3 s, while the whole answer takes
        // about 7.5 s, longer than either limit. A limit on the total time would fail here.
        CurlTransport::shared().setLimits(5s, 3s);
        WireServer portal(trickle);
        PortalClient client(portal.url());
        QCOMPARE(outcomeOf(client.get("x", kToken)), QStringLiteral("200 json:[1,2]"));
    }

    // A body that the server stops reading: the upload stands still and ends like any stall.
    void anUploadTheServerStopsReadingEnds()
    {
        WireServer portal(silent);
        QTemporaryDir dir;
        QFile zip(dir.filePath(QStringLiteral("a.zip")));
        // resize sets the length without writing 256 MiB of data. The file must be far larger than
        // the socket buffers on both sides, or the whole body would fit into them and the sending
        // would never stand still.
        QVERIFY(zip.open(QIODevice::WriteOnly) && zip.resize(256 << 20));
        zip.close();
        // Set before the client connects, because the server looks at it when a request's head
        // arrives and bounds its read buffer then.
        portal.readsBodies = false;
        PortalClient client(portal.url());
        QCOMPARE(outcomeOf(client.uploadFile("carga", kToken, "files", zip.fileName())), QStringLiteral("Other"));
    }

    // Requests beyond the connections a host gets wait for a free one; that wait is neither a
    // connect that takes too long nor a stall.
    void waitingForAFreeConnectionIsNotALimit()
    {
        // The connect limit is shorter than the 1.5 s each answer takes. A request that waits for
        // another to finish is therefore queued for longer than 1 s, and would fail with a
        // connection error if that time counted as connecting.
        CurlTransport::shared().setLimits(1s, 3s);
        // Each answer closes its connection, so a request that waited opens a new one.
        WireServer portal([](QTcpSocket *s, const QByteArray &) {
            QTimer::singleShot(1500, s, [s] {
                s->write(kJsonHead + "Connection: close\r\nContent-Length: 2\r\n\r\n[]");
                s->disconnectFromHost();
            });
        });
        PortalClient client(portal.url());
        // QCoro tasks start when they are created, so all eight requests are under way before the
        // first result is awaited.
        std::vector<QCoro::Task<PortalAnswer>> requests;
        for (int i = 0; i < 8; ++i)
            requests.push_back(client.get(QStringLiteral("x%1").arg(i), kToken));
        for (auto &r : requests)
            QCOMPARE(outcomeOf(std::move(r)), QStringLiteral("200 json:[]"));
        // Eight connections for eight requests: none was served over one that had been used
        // before.
        QCOMPARE(portal.connections, 8);
    }

    // A connection that is never accepted gives up at the connect limit: a connection error.
    void aConnectThatHangsGivesUp()
    {
        // The stall limit is set far away, so that an end after about 1 s can come from the
        // connect limit alone.
        CurlTransport::shared().setLimits(1s, 30s);
        FullListener full;
        QVERIFY(full.port != 0);
        PortalClient client(QStringLiteral("http://127.0.0.1:%1/").arg(full.port));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(outcomeOf(client.get("x", kToken)), QStringLiteral("ConnectionError"));
        // From 100 ms below the connect limit, for timer tolerance, up to well under the stall
        // limit of 30 s.
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(lastLogLine(m_log.path()).contains(QStringLiteral("GET /x sin conexion: la conexion no se abrio en 1 s")),
                 qPrintable(lastLogLine(m_log.path())));
    }

    // A JSON answer that never ends stops at the bound, as "other", with its connection closed
    // and the memory it took no larger than the bound.
    void anEndlessAnswerStopsAtTheBound_data()
    {
        QTest::addColumn<QByteArray>("head");
        // The three rows differ in how the client could learn the end of the body: from chunks,
        // from a declared length, or from the close. The bound has to hold for each of them.
        QTest::newRow("chunked") << kJsonHead + "Transfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("declared larger") << kJsonHead + "Content-Length: 1000000000\r\n\r\n";
        QTest::newRow("until the server closes") << kJsonHead + "Connection: close\r\n\r\n";
    }
    void anEndlessAnswerStopsAtTheBound()
    {
        QFETCH(QByteArray, head);
        constexpr qint64 bound = CurlTransport::kMaxAnswerBytes;
        // The long stall limit keeps a slow machine from ending the exchange for the wrong reason.
        CurlTransport::shared().setLimits(5s, 30s);
        auto sent = std::make_shared<qint64>(0);
        // The server gives up at four times the bound, so a client without a bound fails the
        // checks below instead of filling the memory.
        WireServer portal(endless(head, 4 * bound, sent));
        PortalClient client(portal.url());
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // On Linux, writing 5 here resets the peak resident size to the current one. Without it,
        // an earlier and higher peak could hide the growth of this request.
        QVERIFY2(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1, "the peak memory cannot be reset");
        clear.close();
        const qint64 before = PeakMemory::kib("VmHWM:");

        QCOMPARE(outcomeOf(client.get("vendrales/get_fichas/x", kToken, Expect::List)), QStringLiteral("Other"));
        // The figures are in KiB; the shift turns them into bytes.
        const qint64 grew = (PeakMemory::kib("VmHWM:") - before) << 10;
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer keeps freed blocks a while, and each growth of the body frees one; an
        // unbounded read still goes far past this (the server stops at four times the bound).
        const qint64 allowed = 4 * bound;
#else
        // The body may take the bound itself, and 32 MiB are left for everything else in the
        // process, the server's queue included.
        const qint64 allowed = bound + (32 << 20);
#endif
        QVERIFY2(grew < allowed, qPrintable(QStringLiteral("%1 MiB more at the peak").arg(grew >> 20)));
        // The client hung up: the server did not have to stop by itself.
        QTRY_COMPARE(portal.closed, 1);
        // The count includes bytes that were queued and never received, so it may pass the bound
        // somewhat, but it has to stay far from the server's own stop at four times the bound.
        QVERIFY2(*sent < 2 * bound, qPrintable(QString::number(*sent)));
        QVERIFY(lastLogLine(m_log.path()).contains(QStringLiteral("interrumpida: respuesta de mas de 64 MiB")));
    }

    // Files are not held in memory, so they have no bound.
    void aFileLargerThanTheBoundIsSavedWhole()
    {
        // 3 MiB over the bound for answers held in memory, so applying that bound to downloads
        // would cut the file short.
        const qint64 size = CurlTransport::kMaxAnswerBytes + (3 << 20);
        WireServer portal([size](QTcpSocket *s, const QByteArray &) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: " + QByteArray::number(size)
                     + "\r\n\r\n");
            auto left = std::make_shared<qint64>(size);
            const auto pump = [s, left] {
                // At most about 2 MiB wait in the socket at a time, and bytesWritten asks for more
                // until nothing is left.
                while (*left > 0 && s->bytesToWrite() < (1 << 20)) {
                    const qint64 n = std::min<qint64>(*left, 1 << 20);
                    s->write(QByteArray(n, 'p'));
                    *left -= n;
                }
            };
            QObject::connect(s, &QTcpSocket::bytesWritten, s, pump);
            pump();
        });
        PortalClient client(portal.url());
        QTemporaryDir folder;
        QVERIFY(runToEnd(ended(saveIntoFolder(client, "f", kToken, folder.path(), "grande.pdf"))));
        // Compares the length alone; the bytes are all the same letter.
        QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("grande.pdf"))).size(), size);
    }

    // Sign-in through a company's proxy to a host name only the proxy knows; the proxy is the
    // one the environment names, in capitals.
    void signInThroughTheEnvironmentsProxy()
    {
        FakePortal portal;
        portal.on("POST", "/login/vendrales", FakeAnswer::json(R"({"idUsuario": 3, "email": "ana@tezo.mx",
            "nombre": "Ana", "fecha_alta": "2024-01-01", "fecha_mod": "2024-02-01", "role": "user",
            "token": "t", "razon": "Sol", "rfc": "FSO010101AB1"})"));
        ForwardProxy proxy(portal.port());
        // Names under .example are reserved and do not resolve, so the sign-in can work only if
        // the client leaves the lookup to the proxy.
        const QString base = QStringLiteral("http://portal.solo-proxy.example/");
        // no_proxy is set but names other hosts, so it must not keep the portal from going through
        // the proxy.
        const std::map<QByteArray, QString> env{{"HTTP_PROXY", proxy.url()}, {"no_proxy", "localhost,.interno.example"}};
        // The variables come through a function, so the test can supply its own without changing
        // the environment of the process. A missing one reads as an empty string.
        const ProxyChoice choice = proxyFromEnvironment(QUrl(base), [&env](const char *name) {
            const auto it = env.find(name);
            return it == env.end() ? QString() : it->second;
        });
        QCOMPARE(choice.url, proxy.url());
        CurlTransport::shared().setProxy(choice.url.toUtf8());

        auth::AuthRepositoryImpl repository(base);
        const auth::User user = runToEnd(repository.login(QStringLiteral("ana@tezo.mx"), QStringLiteral("secreta")));
        QCOMPARE(user.role, QStringLiteral("user"));
        // The full URL in the request line shows that the client spoke to a proxy; a request sent
        // directly to a server would carry just the path.
        QCOMPARE(proxy.requestLines, QList<QByteArray>{"POST http://portal.solo-proxy.example/login/vendrales HTTP/1.1"});
        // The proxy takes the host out of the request line but passes this header on, so the
        // portal still sees the name the client asked for.
        QCOMPARE(portal.last().header("host"), QByteArray("portal.solo-proxy.example"));
        QCOMPARE(portal.last().part("username").data, QByteArray("ana@tezo.mx"));
    }

    // A proxy that will not take the request: the portal was never reached, a connection error,
    // and the log says what the proxy did.
    void aRefusingProxyIsAConnectionError_data()
    {
        QTest::addColumn<QByteArray>("refusal"); // empty: nothing listens where the proxy should be
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("logged");
        const QByteArray needsCredentials = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                                            "Proxy-Authenticate: Basic realm=\"empresa\"\r\n"
                                            "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        const QString plain = QStringLiteral("http://portal.solo-proxy.example/");
        const QString tls = QStringLiteral("https://portal.solo-proxy.example/");
        QTest::newRow("nothing listens") << QByteArray() << plain << "rechaza la conexion";
        QTest::newRow("407 to a request") << needsCredentials << plain << "pide credenciales (407)";
        // With an https portal the client first asks the proxy for a tunnel by CONNECT, so the 407
        // answers that and not the sign-in itself.
        QTest::newRow("407 to a tunnel") << needsCredentials << tls << "pide credenciales (407)";
        QTest::newRow("tunnel refused") << QByteArray("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n") << tls
                                        << "no abrio el paso al portal (502)";
    }
    void aRefusingProxyIsAConnectionError()
    {
        QFETCH(QByteArray, refusal);
        QFETCH(QString, portal);
        QFETCH(QString, logged);
        // Stays empty in the first row, where the client is pointed at an address that refuses
        // connections.
        std::optional<ForwardProxy> proxy;
        QString proxyUrl = FakePortal::refusedUrl().chopped(1);
        if (!refusal.isEmpty()) {
            // The target port is never used: with a refusal set, the proxy answers and hangs up
            // before it would connect onward.
            proxy.emplace(quint16(1), refusal);
            proxyUrl = proxy->url();
        }
        CurlTransport::shared().setProxy(proxyUrl.toUtf8());
        PortalClient client(portal);
        // The 407 and 502 are HTTP answers, but they come from the proxy, so they must not be
        // reported as a BadResponse of the portal.
        QCOMPARE(outcomeOf(client.postForm("login/vendrales", {{"username", "a@b.mx"}})),
                 QStringLiteral("ConnectionError"));
        const QString line = lastLogLine(m_log.path());
        QVERIFY2(line.contains(QStringLiteral("POST /login/vendrales sin conexion: el proxy %1 ")
                                   .arg(QUrl(proxyUrl).authority()) + logged),
                 qPrintable(line));
    }

    // The environment read as curl and browsers read it.
    void proxyFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QStringList>("variables"); // name=value
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("source");
        const QString http = "http://portal.empresa.example:8000/";
        const QString https = "https://portal.empresa.example/";
        QTest::newRow("none set") << http << QStringList{} << "" << "ninguna variable de proxy";
        // Both spellings are set, the capital one first in the list, so the choice does not depend
        // on their order.
        QTest::newRow("lower case first") << http << QStringList{"HTTP_PROXY=http://a:1", "http_proxy=http://b:2"}
                                          << "http://b:2" << "http_proxy";
        QTest::newRow("upper case") << http << QStringList{"HTTP_PROXY=http://a:1"} << "http://a:1" << "HTTP_PROXY";
        QTest::newRow("https portal") << https << QStringList{"http_proxy=http://a:1", "https_proxy=http://c:3"}
                                      << "http://c:3" << "https_proxy";
        // http_proxy does not apply to an https portal, and the result is the same as with nothing
        // set.
        QTest::newRow("https portal, only http_proxy") << https << QStringList{"http_proxy=http://a:1"} << ""
                                                       << "ninguna variable de proxy";
        // ALL_PROXY applies when no variable for the scheme is set, and its URL is passed on with
        // its own scheme unchanged.
        QTest::newRow("all_proxy") << https << QStringList{"ALL_PROXY=socks5h://d:4"} << "socks5h://d:4" << "ALL_PROXY";
        QTest::newRow("empty is unset") << http << QStringList{"http_proxy=", "HTTP_PROXY=http://a:1"} << "http://a:1"
                                        << "HTTP_PROXY";
        // Also checks that entries are split at commas with the space removed, and that a leading
        // dot covers the hosts below that domain.
        QTest::newRow("no_proxy domain") << http << QStringList{"http_proxy=http://a:1", "no_proxy=x.mx, .empresa.example"}
                                         << "" << "no_proxy";
        // Matches whatever the case of the letters, and an entry without a dot covers subdomains
        // too.
        QTest::newRow("no_proxy without dot") << http << QStringList{"http_proxy=http://a:1", "NO_PROXY=EMPRESA.example"}
                                              << "" << "NO_PROXY";
        // The entry shares the ending empresa.example with the portal's host, but it names another
        // domain and must not match.
        QTest::newRow("no_proxy names another") << http
                                                << QStringList{"http_proxy=http://a:1", "no_proxy=otra-empresa.example"}
                                                << "http://a:1" << "http_proxy";
        QTest::newRow("no_proxy star") << http << QStringList{"http_proxy=http://a:1", "no_proxy=*"} << "" << "no_proxy";
        QTest::newRow("no_proxy network") << "http://10.1.2.3/" << QStringList{"http_proxy=http://a:1", "no_proxy=10.0.0.0/8"}
                                          << "" << "no_proxy";
        QTest::newRow("no_proxy other network") << "http://11.1.2.3/"
                                                << QStringList{"http_proxy=http://a:1", "no_proxy=10.0.0.0/8"}
                                                << "http://a:1" << "http_proxy";
        // No no_proxy is needed for this: a loopback address is reached directly even with a proxy
        // set.
        QTest::newRow("portal on this machine") << "http://127.0.0.1:8000/" << QStringList{"http_proxy=http://a:1"} << ""
                                                << "el portal esta en este equipo";
        QTest::newRow("localhost") << "http://localhost:8000/" << QStringList{"all_proxy=http://a:1"} << ""
                                   << "el portal esta en este equipo";
    }
    void proxyFromTheEnvironment()
    {
        QFETCH(QString, portal);
        QFETCH(QStringList, variables);
        QFETCH(QString, chosen);
        QFETCH(QString, source);
        const ProxyChoice choice = proxyFromEnvironment(QUrl(portal), [&variables](const char *name) {
            // Splits at the first equals sign, so a value may contain others. "http_proxy=" gives
            // an empty string, the same as a name that is not in the list.
            for (const QString &v : variables)
                if (v.section(QLatin1Char('='), 0, 0) == QLatin1String(name))
                    return v.section(QLatin1Char('='), 1);
            return QString();
        });
        QCOMPARE(choice.url, chosen);
        // The source names the variable or the reason that decided, including the no_proxy
        // variable when that one ruled the proxy out.
        QCOMPARE(choice.source, source);
    }
};

// Needs an event loop but no display. The servers live in the test's own thread, so they answer
// only while a wait in the test lets events run; a blocking call there would silence them.
QTEST_GUILESS_MAIN(WireTest)
#include "wire_test.moc"
