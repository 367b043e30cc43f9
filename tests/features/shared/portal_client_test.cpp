/*
 * Drives PortalClient, and the curl transfer under it, against scripted local servers, and checks
 * both what reaches the wire and what comes back. Most tests follow one path: a FakePortal is
 * given its answers, a client is made on its base URL, a request runs to its end, and its result
 * or failure becomes a short text to compare with the row's. The portal's recorded requests then
 * show method, target, headers, body and connection. Other tests cover reading JSON, what a parse
 * may cost, and turning failures into messages for the user. The clients share one transport, so
 * its settings and open connections outlive a single test.
 */
#include "peak_memory.h"
#include "portal_outcomes.h"
#include "features/shared/infrastructure/portal/curl_transfer.h"
#include "features/shared/infrastructure/portal/failure_mappings.h"
#include "features/shared/infrastructure/portal/json_read.h"
#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/shared/infrastructure/portal/portal_config.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Lets the enum travel through QVariant as a column of test data.
Q_DECLARE_METATYPE(Expect)

using Mode = FakeAnswer::Mode;

namespace {

using namespace portal_outcomes;

const QString kToken = QStringLiteral("eyJ0.abc-123_x");

// Works on its own copy, so a row can change the type of a freshly made answer in place.
FakeAnswer withType(FakeAnswer a, const QByteArray &contentType)
{
    a.contentType = contentType;
    return a;
}

// The base URL of a portal that answers everything with `server`, or of a refused port.
QString scriptedBase(FakePortal &portal, const Server &server)
{
    // An empty server stands for a port that refuses connections; the portal is then left unused.
    if (!server)
        return FakePortal::refusedUrl();
    portal.setDefault(*server);
    return portal.baseUrl();
}

// Runs the task and keeps what it threw, so that a mapping can be applied to it afterwards. A null
// result means the request succeeded, which the caller has to rule out first.
std::exception_ptr failureOf(QCoro::Task<PortalAnswer> task)
{
    try {
        runToEnd(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Names what a mapping throws for a failure. The general std::exception handler comes last, so it
// receives what the two expected types did not take, and "returned" marks a mapping that threw
// nothing.
QString mapped(void (*mapping)(std::exception_ptr), std::exception_ptr failure)
{
    try {
        mapping(failure);
    } catch (const CustomError &e) {
        return QStringLiteral("CustomError:") + e.message();
    } catch (const PlainFailure &) {
        return QStringLiteral("PlainFailure");
    } catch (const std::exception &e) {
        return QStringLiteral("unexpected:") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("returned");
}

// One exchange of each kind the client makes, to the path "x".
QCoro::Task<PortalAnswer> send(PortalClient &client, const QString &operation, const QTemporaryDir &dir)
{
    // This function is no coroutine itself: it hands on the client's task, and the caller runs it.
    if (operation == "get")
        return client.get("x", kToken);
    if (operation == "delete")
        return client.deleteResource("x", kToken);
    if (operation == "form")
        return client.postForm("x", {{"username", "ana@correo.mx"}, {"password", "secreta"}});
    // "json PUT" without its first five characters leaves the method, PUT.
    if (operation.startsWith("json "))
        return client.sendJson(operation.mid(5).toLatin1(), "x", kToken, {{"usuario", "a"}});
    // Any other operation name ends up here as an upload. The file is closed before its name is
    // handed over, and the caller's folder has to outlive the task that reads it.
    QFile zip(dir.filePath("a.zip"));
    zip.open(QIODevice::WriteOnly);
    zip.write("PK\x03\x04");
    zip.close();
    return client.uploadFile("x", kToken, "files", zip.fileName());
}

} // namespace

// Each test makes its own FakePortal, so request counts start at zero. What carries over from test
// to test is CurlTransport::shared().
class PortalClientTest : public QObject {
    Q_OBJECT

private slots:
    void pathsReachTheWireWithSingleSlashes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("no leading slash") << "vendrales/get_flyers" << QByteArray("/vendrales/get_flyers");
        // The base URL already ends in a slash, so the path's own leading one must not produce a
        // second.
        QTest::newRow("leading slash") << "/users/get_all_users_portal" << QByteArray("/users/get_all_users_portal");
        QTest::newRow("double slashes inside") << "a//b///c/" << QByteArray("/a/b/c/");
        // The part after the question mark goes out unchanged.
        QTest::newRow("query written in the path") << "/fichas/x?page=2&q=a" << QByteArray("/fichas/x?page=2&q=a");
    }
    void pathsReachTheWireWithSingleSlashes()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QCOMPARE(outcomeOf(client.get(path, kToken)), QStringLiteral("200 json:{}"));
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().rawTarget, target);
    }

    void pathSegmentTravelsAsOneEncodedSegment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("slash") << "a/b";
        QTest::newRow("question mark") << "a?b=1";
        QTest::newRow("hash") << "a#b";
        QTest::newRow("percent") << "100%";
        // The percent is data here, so it has to be encoded itself, giving 50%252F. Sent as it
        // stands, the server would decode it to a slash.
        QTest::newRow("percent that looks encoded") << "50%2F";
        QTest::newRow("encoded dot as text") << "%2E";
        QTest::newRow("blank inside") << "mi modelo";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("accents") << QStringLiteral("Camión Ñandú");
        QTest::newRow("emoji") << QStringLiteral("😀");
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("plus") << "a+b";
        // With its slash encoded the value stays one segment, and the dots cannot climb out of
        // /fichas.
        QTest::newRow("dot path") << "../x";
        QTest::newRow("three dots") << "...";
        QTest::newRow("dot prefix") << ".ab";
    }
    void pathSegmentTravelsAsOneEncodedSegment()
    {
        QFETCH(QString, value);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QCOMPARE(outcomeOf(client.get("fichas/" + PortalClient::pathSegment(value) + "/pdf", kToken)),
                 QStringLiteral("200 json:{}"));
        QCOMPARE(portal.count(), 1);
        const QByteArray target = portal.last().rawTarget;
        QVERIFY2(target.startsWith("/fichas/") && target.endsWith("/pdf"), target.constData());
        // Cuts out the middle: 8 is the length of "/fichas/" and 4 that of "/pdf".
        const QByteArray segment = target.mid(8, target.size() - 8 - 4);
        // Looks at the raw bytes: no separator, no blank or control character, and nothing outside
        // ASCII. The cast is needed because char may be signed.
        for (char c : segment)
            QVERIFY2(c != '/' && c != '?' && c != '#' && c > ' ' && uchar(c) < 0x80, target.constData());
        // Decoding once must give back the exact bytes, which rules out both loss and double
        // encoding.
        QCOMPARE(QByteArray::fromPercentEncoding(segment), value.toUtf8());
    }

    // A value travels as itself, dots included, never resolved into another path.
    void dotValuesTravelAsThemselves_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("target");
        // A segment that is nothing but one or two dots has a meaning in a URL path, so it goes
        // out as %2E. The rows with ".a" and "..." have none and stay readable.
        QTest::newRow("dot") << "." << QByteArray("/fichas/%2E/pdf");
        QTest::newRow("two dots") << ".." << QByteArray("/fichas/%2E%2E/pdf");
        QTest::newRow("dot letter") << ".a" << QByteArray("/fichas/.a/pdf");
        QTest::newRow("three dots") << "..." << QByteArray("/fichas/.../pdf");
    }
    void dotValuesTravelAsThemselves()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, target);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QCOMPARE(outcomeOf(client.get("fichas/" + PortalClient::pathSegment(value) + "/pdf", kToken)),
                 QStringLiteral("200 json:{}"));
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().rawTarget, target);
    }

    // The text of a path as it goes out: encoded where it must be, literal dot segments resolved.
    void urlTextOnTheWire_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("blank and accent") << QStringLiteral("a b/ñ") << QByteArray("/a%20b/%C3%B1");
        // Escapes that are already valid are kept, so %20 does not turn into %2520.
        QTest::newRow("already encoded") << "a%20b/%2F" << QByteArray("/a%20b/%2F");
        // A percent without two hex digits after it is no escape: "100%" becomes 100%25 and "x%zz"
        // becomes x%25zz.
        QTest::newRow("lone percent") << "100%/x%zz" << QByteArray("/100%25/x%25zz");
        // The single dot disappears and ".." takes "b" with it, which leaves /a/c.
        QTest::newRow("literal dot segments") << "a/./b/../c" << QByteArray("/a/c");
        // Steps above the root are dropped.
        QTest::newRow("up past the root") << "../../a" << QByteArray("/a");
        QTest::newRow("fragment stays home") << "a/b#frag" << QByteArray("/a/b");
        // Dot segments are a matter of the path; in the query "../" and %2E stay as written.
        QTest::newRow("query untouched") << "a?x=../y&z=%2E" << QByteArray("/a?x=../y&z=%2E");
    }
    void urlTextOnTheWire()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        // The answer does not matter here, just the target that the portal received.
        runToEnd(client.get(path, kToken));
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().rawTarget, target);
    }

    void bearerHeaderOnEveryTokenRequest_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("get") << "get" << QByteArray("GET");
        QTest::newRow("delete") << "delete" << QByteArray("DELETE");
        QTest::newRow("json post") << "json POST" << QByteArray("POST");
        QTest::newRow("json put") << "json PUT" << QByteArray("PUT");
        QTest::newRow("upload") << "upload" << QByteArray("POST");
        QTest::newRow("download") << "download" << QByteArray("GET");
        QTest::newRow("form") << "form" << QByteArray("POST");
    }
    void bearerHeaderOnEveryTokenRequest()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The upload row needs a real file on disk.
        QFile zip(dir.filePath("a.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly) && zip.write("PK") == 2);
        zip.close();

        if (operation == "get")
            runToEnd(client.get("x", kToken));
        else if (operation == "delete")
            runToEnd(client.deleteResource("x", kToken));
        else if (operation.startsWith("json "))
            runToEnd(client.sendJson(operation.mid(5).toLatin1(), "x", kToken, {{"a", "b"}}));
        else if (operation == "upload")
            runToEnd(client.uploadFile("x", kToken, "files", zip.fileName()));
        else if (operation == "form")
            runToEnd(client.postForm("x", {{"username", "a"}}));
        else
            QVERIFY(QFile::remove(runToEnd(client.downloadToTempFile("x", kToken, dir.path()))));

        QCOMPARE(portal.count(), 1);
        const FakeRequest r = portal.last();
        QCOMPARE(r.method, method);
        // Signing in happens before there is a token, so the form is the one operation that must
        // go out without the header.
        QCOMPARE(r.header("authorization"), operation == "form" ? QByteArray() : "Bearer " + kToken.toUtf8());
        // Nothing of the client's own beyond what the body needs and the encodings it reads.
        const QSet<QByteArray> allowed{"host", "authorization", "content-type", "content-length", "accept-encoding"};
        // The check runs over what arrived, so a header that the transport adds on its own makes
        // the test fail until it is listed above.
        for (auto it = r.headers.cbegin(); it != r.headers.cend(); ++it)
            QVERIFY2(allowed.contains(it.key()), it.key().constData());
    }

    void formFieldsArriveAsTypedWithoutBearer()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(R"({"access_token":"t"})"));
        PortalClient client(portal.baseUrl());
        // The blanks at both ends and the double one in the middle would expose any trimming or
        // collapsing on the way.
        const QString password = QStringLiteral(" contraseña  con ñé ");
        runToEnd(client.postForm("auth/login", {{"username", "ana@correo.mx"}, {"password", password}}));

        QCOMPARE(portal.count(), 1);
        const FakeRequest r = portal.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.header("authorization"), QByteArray());
        QVERIFY2(r.header("content-type").startsWith("multipart/form-data"), r.header("content-type").constData());
        // The parts must also arrive in the order in which the fields were given.
        QCOMPARE(r.parts.size(), 2);
        QCOMPARE(r.parts[0].name, QByteArray("username"));
        QCOMPARE(r.parts[0].data, QByteArray("ana@correo.mx"));
        QCOMPARE(r.parts[1].name, QByteArray("password"));
        QCOMPARE(r.parts[1].data, password.toUtf8());
        // No file name, because a part that has one is taken for an uploaded file and not for a
        // field.
        QCOMPARE(r.parts[1].fileName, QByteArray());
    }

    void jsonBodyIsSentAsApplicationJson()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}", 201));
        PortalClient client(portal.baseUrl());
        // ordered_json keeps the members as inserted. A plain nlohmann::json sorts its keys and
        // would send "nombre" first.
        const nlohmann::ordered_json body = {{"usuario", "a@b.mx"}, {"password", "x"}, {"nombre", "José Núñez"},
                                             {"role", ""}};
        QCOMPARE(outcomeOf(client.sendJson("POST", "users/create", kToken, body)), QStringLiteral("201 json:{}"));
        const FakeRequest r = portal.last();
        // Parameters such as a charset are cut off before comparing.
        QCOMPARE(r.header("content-type").split(';').first().trimmed(), QByteArray("application/json"));
        // Members in the order given, as text: a server may read them in order.
        QCOMPARE(QString::fromUtf8(r.body),
                 QStringLiteral(R"({"usuario":"a@b.mx","password":"x","nombre":"José Núñez","role":""})"));
    }

    void answersAndFailureKinds_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<QString>("outcome");
        const auto json = Expect::Json;
        QTest::newRow("object") << Server(FakeAnswer::json(R"({"a":1})")) << json << R"(200 json:{"a":1})";
        QTest::newRow("array") << Server(FakeAnswer::json("[1,2]")) << json << "200 json:[1,2]";
        // An empty body is no answer content and not malformed JSON, although a parser would
        // refuse it.
        QTest::newRow("empty json") << Server(FakeAnswer::json("")) << json << "200 nothing";
        QTest::newRow("empty json as list") << Server(FakeAnswer::json("")) << Expect::List << "200 nothing";
        QTest::newRow("json with charset")
            << Server(withType(FakeAnswer::json("[]"), "application/json; charset=utf-8")) << json << "200 json:[]";
        QTest::newRow("json type in capitals")
            << Server(withType(FakeAnswer::json("[]"), "Application/JSON")) << json << "200 json:[]";
        // A repeated header joined by a proxy on the way: the last one is the answer's own.
        QTest::newRow("joined content types")
            << Server(withType(FakeAnswer::json(R"({"ok":true})"), "application/json, application/json")) << json
            << R"(200 json:{"ok":true})";
        QTest::newRow("text/json") << Server(withType(FakeAnswer::json("[]"), "text/json")) << json << "200 json:[]";
        QTest::newRow("problem+json") << Server(withType(FakeAnswer::json(R"({"detail":"d"})", 422),
                                                         "application/problem+json"))
                                      << json << R"(BadResponse 422 json:{"detail":"d"})";
        QTest::newRow("text") << Server(FakeAnswer::text("hola ñ")) << json << QStringLiteral("200 text:hola ñ");
        // The declared type decides, not the look of the body: without one, "[]" stays text.
        QTest::newRow("no content type") << Server(withType(FakeAnswer::json("[]"), "")) << json << "200 text:[]";
        // A caller who expects a list cannot use text, so it fails, while the empty text in the
        // next row counts as nothing.
        QTest::newRow("text as list") << Server(FakeAnswer::text("hola")) << Expect::List << "PlainFailure";
        QTest::newRow("empty text as list") << Server(FakeAnswer::text("")) << Expect::List << "200 nothing";
        QTest::newRow("json list as list") << Server(FakeAnswer::json("[]")) << Expect::List << "200 json:[]";
        // Each byte that is not UTF-8 becomes one U+FFFD. The literal is split so that the "b"
        // does not become part of the hex escape.
        QTest::newRow("not utf-8 text") << Server(FakeAnswer::text("a\xff\xfe" "b")) << json
                                        << QStringLiteral("200 text:a\uFFFD\uFFFDb");
        // The length of 3 is given because the body starts with a NUL; the outcome lists the bytes
        // in hex, 00 ff 7b.
        QTest::newRow("bytes are not decoded")
            << Server(FakeAnswer::json(QByteArray("\0\xff{", 3))) << Expect::Bytes << "200 bytes:00ff7b";
        // The status was 200, so this is not a BadResponse; an unreadable body falls under the
        // general kind.
        QTest::newRow("malformed json") << Server(FakeAnswer::json("{\"a\":")) << json << "Other";
        QTest::newRow("json that is not utf-8") << Server(FakeAnswer::json("\"\xff\"")) << json << "Other";
        QTest::newRow("404 json") << Server(FakeAnswer::json(R"({"detail":"Not Found"})", 404)) << json
                                  << R"(BadResponse 404 json:{"detail":"Not Found"})";
        QTest::newRow("500 text") << Server(FakeAnswer::text("boom", 500)) << json << "BadResponse 500 text:boom";
        QTest::newRow("401 empty json") << Server(FakeAnswer::json("", 401)) << json << "BadResponse 401 nothing";
        // A port that refuses is a ConnectionError, while the rows below, where the server
        // accepted and then broke off, are Other.
        QTest::newRow("refused") << Server() << json << "ConnectionError";
        QTest::newRow("cut after headers") << Server(FakeAnswer::withMode(Mode::CutAfterHeaders, 200, "[1,"))
                                           << json << "Other";
        // The answer did not arrive whole, so the broken transfer outweighs the status 500 that
        // had already been read.
        QTest::newRow("500 cut after headers")
            << Server(FakeAnswer::withMode(Mode::CutAfterHeaders, 500, "{")) << json << "Other";
        QTest::newRow("closed without answer") << Server(FakeAnswer::withMode(Mode::CloseWithoutAnswer)) << json
                                               << "Other";
    }
    void answersAndFailureKinds()
    {
        QFETCH(Server, server);
        QFETCH(Expect, expect);
        QFETCH(QString, outcome);
        FakePortal portal;
        // scriptedBase sets the portal's answer and gives its address in one step, or gives a
        // refused one when the row has no server.
        PortalClient client(scriptedBase(portal, server));
        QCOMPARE(outcomeOf(client.get("x", kToken, expect)), outcome);
    }

    void failedDownloadLeavesNoFile_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("500") << Server(FakeAnswer::json(R"({"detail":"x"})", 500)) << "BadResponse 500";
        QTest::newRow("refused") << Server() << "ConnectionError";
        QTest::newRow("cut after headers") << Server(FakeAnswer::withMode(Mode::CutAfterHeaders, 200, "PK"))
                                           << "Other";
    }
    void failedDownloadLeavesNoFile()
    {
        QFETCH(Server, server);
        QFETCH(QString, outcome);
        FakePortal portal;
        PortalClient client(scriptedBase(portal, server));
        QTemporaryDir dir;
        QString got;
        try {
            got = runToEnd(client.downloadToTempFile("x", kToken, dir.path()));
        } catch (const HttpFailure &f) {
            // The status is added for a BadResponse alone, since the rows of the other kinds
            // expect the bare name.
            got = kindName(f.kind());
            if (f.kind() == HttpFailure::Kind::BadResponse)
                got += QStringLiteral(" %1").arg(f.status());
        }
        QCOMPARE(got, outcome);
        // Hidden entries are listed too, so a partial download under a hidden temporary name would
        // also be found.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Where a download ends when the portal redirects it: the file's bytes or the failure.
    void downloadRedirects_data()
    {
        // "BASE/" works in the same way for the portal that is asked first.
        QTest::addColumn<QByteArray>("location"); // "OTHER/" stands for another portal's base URL
        QTest::addColumn<QString>("outcome");
        QTest::newRow("same origin, relative") << QByteArray("/nuevo") << "file:nuevo";
        QTest::newRow("same origin, absolute") << QByteArray("BASE/nuevo") << "file:nuevo";
        QTest::newRow("another origin") << QByteArray("OTHER/steal") << "Other";
        // With nowhere to go, the 302 is itself the final answer and is reported with its status.
        QTest::newRow("no location") << QByteArray() << "BadResponse 302";
        // A loop has to end in a failure and not run on.
        QTest::newRow("to itself") << QByteArray("/viejo") << "Other";
    }
    void downloadRedirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, outcome);
        FakePortal portal;
        FakePortal other;
        // If the redirect were followed, the download would succeed with "robado", which no row
        // expects.
        other.setDefault(FakeAnswer::bytes("robado"));
        // The addresses are known once both portals exist, so the rows carry placeholders that are
        // filled in here.
        location.replace("OTHER/", other.baseUrl().toUtf8()).replace("BASE/", portal.baseUrl().toUtf8());
        FakeAnswer redirect = FakeAnswer::text("moved", 302);
        if (!location.isEmpty())
            redirect.extraHeaders = {{"Location", location}};
        portal.on("GET", "/viejo", redirect);
        portal.on("GET", "/nuevo", FakeAnswer::bytes("nuevo"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        QString got;
        try {
            const QString file = runToEnd(client.downloadToTempFile("viejo", kToken, dir.path()));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            got = "file:" + QString::fromUtf8(f.readAll());
            // A finished download belongs to the caller. Removing it lets the check at the end ask
            // for an empty folder in both success and failure.
            f.remove();
        } catch (const HttpFailure &f) {
            got = kindName(f.kind());
            if (f.kind() == HttpFailure::Kind::BadResponse)
                got += QStringLiteral(" %1").arg(f.status());
        }
        QCOMPARE(got, outcome);
        QCOMPARE(other.count(), 0);
        // Covers the request after the redirect as well: on the same origin it must carry the
        // token again.
        for (const FakeRequest &r : portal.requests())
            QCOMPARE(r.header("authorization"), "Bearer " + kToken.toUtf8());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Only a successful answer's body is the file; an error page must not end up in it.
    void onlyASuccessfulBodyReachesTheSink_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("sunk");
        // 300 << 10 is 307,200 bytes.
        QTest::newRow("200") << 200 << QByteArray(300 << 10, 'b');
        QTest::newRow("204 empty") << 204 << QByteArray();
        QTest::newRow("404") << 404 << QByteArray();
        QTest::newRow("500") << 500 << QByteArray();
    }
    void onlyASuccessfulBodyReachesTheSink()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, sunk);
        FakePortal portal;
        // The 404 and 500 answers do carry a body, so an empty sink proves that it was held back.
        // A 204 has none by definition.
        FakeAnswer answer = FakeAnswer::bytes(status == 204 ? QByteArray() : QByteArray(300 << 10, 'b'));
        answer.status = status;
        portal.setDefault(answer);
        QBuffer sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        CurlRequest request;
        request.url = portal.baseUrl().toUtf8() + "x";
        request.sink = &sink;
        const CurlResult result = runToEnd(curlTransfer(request));
        // At this level an error status is still an answer; the judgement that it is a failure
        // comes from PortalClient.
        QCOMPARE(int(result.outcome), int(CurlResult::Outcome::Answered));
        QCOMPARE(result.status, status);
        QVERIFY(sink.data() == sunk);
        // The body is not kept in memory beside the sink, and an error page is not kept either.
        QVERIFY(result.body.isEmpty());
    }

    void aSinkThatRefusesEndsTheTransfer_data()
    {
        QTest::addColumn<int>("size");
        // 2 << 20 is 2 MiB, so more data is still to come when the sink first refuses. With 3
        // bytes the refusal may come as late as the end of the transfer, and must be noticed there
        // too.
        QTest::newRow("refused in the middle") << (2 << 20);
        QTest::newRow("refused at the end") << 3;
    }
    void aSinkThatRefusesEndsTheTransfer()
    {
        QFETCH(int, size);
        // Opens like any device but fails each write: QIODevice::write passes on the -1 from
        // writeData.
        struct FullDisk : QIODevice {
            qint64 readData(char *, qint64) override { return -1; }
            qint64 writeData(const char *, qint64) override { return -1; }
        } sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(QByteArray(size, 'b')));
        CurlRequest request;
        request.url = portal.baseUrl().toUtf8() + "x";
        request.sink = &sink;
        // The refusal has an outcome of its own, so a caller can tell a local write problem from a
        // network one.
        QCOMPARE(int(runToEnd(curlTransfer(request)).outcome), int(CurlResult::Outcome::SinkFailed));
    }

    void jsonReaders_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("outcome");
        // The readers go by how the number is written and convert nothing: 1500 is an integer,
        // while 1500.0 and 1.5e3 are floats.
        QTest::newRow("integer as integer") << QByteArray(R"({"v":1500})") << "integer" << "1500";
        QTest::newRow("integer as float") << QByteArray(R"({"v":1500})") << "float" << "fail";
        QTest::newRow("fraction as float") << QByteArray(R"({"v":1500.0})") << "float" << "1500";
        QTest::newRow("exponent as float") << QByteArray(R"({"v":1.5e3})") << "float" << "1500";
        QTest::newRow("fraction as integer") << QByteArray(R"({"v":1500.0})") << "integer" << "fail";
        QTest::newRow("negative integer") << QByteArray(R"({"v":-7})") << "integer" << "-7";
        // This is 2^63 - 1, the largest signed 64-bit value. One more still parses, as an unsigned
        // number, and must be refused and not wrap round to a negative.
        QTest::newRow("largest integer") << QByteArray(R"({"v":9223372036854775807})") << "integer"
                                         << "9223372036854775807";
        QTest::newRow("integer too large") << QByteArray(R"({"v":9223372036854775808})") << "integer" << "fail";
        QTest::newRow("text as integer") << QByteArray(R"({"v":"1500"})") << "integer" << "fail";
        QTest::newRow("text as text") << QByteArray(R"({"v":"Ñu 1500"})") << "string" << QStringLiteral("Ñu 1500");
        QTest::newRow("number as text") << QByteArray(R"({"v":1500})") << "string" << "fail";
        QTest::newRow("bool as integer") << QByteArray(R"({"v":true})") << "integer" << "fail";
        // Null, a missing member and an array in place of the object must fail alike in the three
        // readers.
        for (const char *reader : {"string", "integer", "float"}) {
            QTest::addRow("null as %s", reader) << QByteArray(R"({"v":null})") << reader << "fail";
            QTest::addRow("missing as %s", reader) << QByteArray(R"({"w":1})") << reader << "fail";
            QTest::addRow("array instead of object as %s", reader) << QByteArray(R"([{"v":1}])") << reader << "fail";
        }
    }
    void jsonReaders()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, reader);
        QFETCH(QString, outcome);
        const auto j = nlohmann::json::parse(object.toStdString());
        QString got;
        try {
            // Seventeen significant digits are enough to tell any two doubles apart, and the "g"
            // format drops the empty fraction, so 1500.0 prints as 1500.
            if (reader == "string")
                got = json_read::requireString(j, "v");
            else if (reader == "integer")
                got = QString::number(json_read::requireInteger(j, "v"));
            else
                got = QString::number(json_read::requireFloat(j, "v"), 'g', 17);
        } catch (const PlainFailure &) {
            // PlainFailure is the one type accepted here; an exception of the JSON library that
            // got through would fail the test.
            got = "fail";
        }
        QCOMPARE(got, outcome);
    }

    // What a parse may cost is bounded before it is spent: a text of many small values, or of
    // deep nesting, is refused as a malformed one is, and what it built on the way stays within
    // the budget. Texts within the bounds read as they always did.
    void parsingIsBoundedByWhatItCosts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("outcome");
        // Repeats the element and a comma until about the given size is reached, then turns the
        // last comma into the closing bracket. For "{}" and 16 MiB that is 16,777,216 / 3 =
        // 5,592,405 elements.
        const auto arrayOf = [](const QByteArray &element, qint64 bytes) {
            QByteArray text = '[' + (element + ',').repeated(bytes / (element.size() + 1));
            text.back() = ']';
            return text;
        };
        const auto nested = [](std::size_t depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        QTest::newRow("16 MiB of empty objects") << arrayOf("{}", 16 << 20) << "Other";
        QTest::newRow("16 MiB of empty arrays") << arrayOf("[]", 16 << 20) << "Other";
        QTest::newRow("16 MiB of empty texts") << arrayOf("\"\"", 16 << 20) << "Other";
        QTest::newRow("16 MiB of digits") << arrayOf("1", 16 << 20) << "Other";
        // The keys count upwards, so each member is a new one and none replaces another.
        QByteArray members = "{";
        for (int i = 0; members.size() < (16 << 20); ++i)
            members += '"' + QByteArray::number(i) + "\":0,";
        members.back() = '}';
        QTest::newRow("16 MiB of members") << members << "Other";
        // 8 MiB of opening brackets and as many closing ones.
        QTest::newRow("16 MiB of nesting") << nested(8 << 20) << "Other";
        // This row and the next stand on either side of the depth limit: one level more is
        // refused, the limit itself is read.
        QTest::newRow("nested past the limit") << nested(json_read::kMaxDepth + 1) << "Other";
        QTest::newRow("nested to the limit") << nested(json_read::kMaxDepth) << "json";
        // The element has 26 bytes, 27 with its comma, so 2,800,000 bytes hold 103,703 objects.
        QTest::newRow("100000 objects") << arrayOf(R"({"nombre":"ficha-000.pdf"})", 100000 * 28) << "json";
        // A single token can also be too large by itself. The last two rows show that one of
        // exactly kMaxTokenBytes is read, both as a text and as a member's name.
        QTest::newRow("one text of 16 MiB") << '"' + QByteArray(16 << 20, 'x') + '"' << "Other";
        QTest::newRow("a number of 16 MiB") << '[' + QByteArray(16 << 20, '1') + ']' << "Other";
        QTest::newRow("one text of 8 MiB") << '"' + QByteArray(json_read::kMaxTokenBytes, 'x') + '"' << "json";
        QTest::newRow("a member of 8 MiB") << "{\"" + QByteArray(json_read::kMaxTokenBytes, 'x') + "\":1}" << "json";
    }
    void parsingIsBoundedByWhatItCosts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, outcome);
        // Made after the row was fetched, so the text's own memory is already in the baseline and
        // the growth measured is that of decoding.
        const PeakMemory peak;
        QString got;
        try {
            // Called directly, without a server, so that no transfer buffers enter the
            // measurement.
            const Decoded decoded = portal_detail::decodeBody("application/json", text, Expect::Json);
            got = std::holds_alternative<nlohmann::json>(decoded) ? QStringLiteral("json") : QStringLiteral("?");
        } catch (const HttpFailure &f) {
            got = kindName(f.kind());
        }
        if (peak.valid()) {
#if defined(__SANITIZE_ADDRESS__)
            // The sanitizer pads every block and keeps freed ones a while.
            const qint64 allowed = 3 * qint64(json_read::kParseBudgetBytes);
#else
            // The budget plus 32 MiB of room for whatever else the process takes meanwhile.
            const qint64 allowed = qint64(json_read::kParseBudgetBytes) + (32 << 20);
#endif
            // Asked before the outcome: a text that is refused correctly but only after spending
            // too much must fail as well.
            QVERIFY2(peak.grewBytes() < allowed,
                     qPrintable(QStringLiteral("%1 MiB more at the peak").arg(peak.grewBytes() >> 20)));
        }
        QCOMPARE(got, outcome);
        // The skip comes last, so the outcome has been checked even where the kernel cannot reset
        // the peak.
        if (!peak.valid())
            QSKIP("the peak memory cannot be reset here");
    }

    void failureMappings_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("outcome");
        const QString net = QStringLiteral("CustomError:Revisa tu conexion a la red");
        const QString plain = QStringLiteral("PlainFailure");
        // Used by both variants: the headers arrive and the connection then breaks, which counts
        // as a network problem.
        const Server cut(FakeAnswer::withMode(Mode::CutAfterHeaders, 200, "{"));

        // A 401 whose body is an object shows the portal's own "detail". If that is missing, null
        // or empty, as in the rows below, a fixed message takes its place.
        QTest::newRow("sign-in 401 detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":"x"})", 401))
                                            << "CustomError:x";
        QTest::newRow("sign-in 401 accented detail")
            << "signIn" << Server(FakeAnswer::json(R"({"detail":"Usuario inactivo, contáctanos"})", 401))
            << QStringLiteral("CustomError:Usuario inactivo, contáctanos");
        QTest::newRow("sign-in 401 {}") << "signIn" << Server(FakeAnswer::json("{}", 401))
                                        << "CustomError:Credenciales Incorrectas";
        QTest::newRow("sign-in 401 null detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":null})", 401))
                                                 << "CustomError:Credenciales Incorrectas";
        QTest::newRow("sign-in 401 empty detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":""})", 401))
                                                  << "CustomError:Credenciales Incorrectas";
        // A body that is no object has no detail to look up, so the failure becomes plain and not
        // the fixed message.
        QTest::newRow("sign-in 401 text") << "signIn" << Server(FakeAnswer::text("Unauthorized", 401)) << plain;
        QTest::newRow("sign-in 401 empty") << "signIn" << Server(FakeAnswer::json("", 401)) << plain;
        QTest::newRow("sign-in 401 array") << "signIn" << Server(FakeAnswer::json(R"(["x"])", 401)) << plain;
        // A detail that is there but is not text does not fall back to the fixed message either.
        QTest::newRow("sign-in 401 number detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":5})", 401))
                                                   << plain;
        // Signing in gives a message for 401 alone. The same body with status 400 has one in the
        // "change" variant below.
        QTest::newRow("sign-in 400 detail") << "signIn" << Server(FakeAnswer::json(R"({"detail":"y"})", 400))
                                            << plain;
        QTest::newRow("sign-in 500") << "signIn" << Server(FakeAnswer::json(R"({"detail":"z"})", 500)) << plain;
        QTest::newRow("sign-in cut") << "signIn" << cut << net;
        // A 200 with unreadable JSON is the same kind of failure as a cut connection, so it gets
        // the same message.
        QTest::newRow("sign-in malformed json") << "signIn" << Server(FakeAnswer::json("{")) << net;
        // A refused connection is a ConnectionError, which is not the kind that carries the
        // network message.
        QTest::newRow("sign-in refused") << "signIn" << Server() << plain;

        QTest::newRow("change 401 {}") << "change" << Server(FakeAnswer::json("{}", 401))
                                       << "CustomError:No estas autenticado reincia sesion";
        QTest::newRow("change 401 detail") << "change" << Server(FakeAnswer::json(R"({"detail":"w"})", 401))
                                           << "CustomError:w";
        // Each of the two statuses has its own fixed message, this one for 400 and the one above
        // for 401.
        QTest::newRow("change 400 {}") << "change" << Server(FakeAnswer::json("{}", 400))
                                       << "CustomError:Bad Request contacta al administrador";
        QTest::newRow("change 400 null detail") << "change" << Server(FakeAnswer::json(R"({"detail":null})", 400))
                                                << "CustomError:Bad Request contacta al administrador";
        QTest::newRow("change 400 detail") << "change" << Server(FakeAnswer::json(R"({"detail":"y"})", 400))
                                           << "CustomError:y";
        QTest::newRow("change 400 text") << "change" << Server(FakeAnswer::text("Bad Request", 400)) << plain;
        // A list under "detail" is not a text that could be shown, so the failure is plain.
        QTest::newRow("change 400 list detail")
            << "change" << Server(FakeAnswer::json(R"({"detail":[{"msg":"m"}]})", 400)) << plain;
        // Statuses other than 400 and 401 stay plain, even with a detail that could be read.
        QTest::newRow("change 403 detail") << "change" << Server(FakeAnswer::json(R"({"detail":"n"})", 403))
                                           << plain;
        QTest::newRow("change 500") << "change" << Server(FakeAnswer::json(R"({"detail":"z"})", 500)) << plain;
        QTest::newRow("change cut") << "change" << cut << net;
        QTest::newRow("change refused") << "change" << Server() << plain;
    }
    void failureMappings()
    {
        QFETCH(QString, variant);
        QFETCH(Server, server);
        QFETCH(QString, outcome);
        FakePortal portal;
        PortalClient client(scriptedBase(portal, server));
        const bool signIn = variant == "signIn";
        // Each variant fails through the kind of request it belongs to: the form for signing in, a
        // JSON body for a change.
        const auto failure = failureOf(signIn ? client.postForm("auth/login", {{"username", "u"}, {"password", "p"}})
                                              : client.sendJson("POST", "users/create", kToken, {{"a", "b"}}));
        // A null pointer would mean that the request went through, and the mapping would have
        // nothing to rethrow.
        QVERIFY(failure);
        QCOMPARE(mapped(signIn ? failure_mapping::signIn : failure_mapping::change, failure), outcome);
    }

    void failuresOutsideHttpArePlain()
    {
        std::exception_ptr readError;
        try {
            // Makes a real read failure by asking an empty object for a member.
            json_read::requireString(nlohmann::json::object(), "nombre");
        } catch (...) {
            readError = std::current_exception();
        }
        QVERIFY(readError);
        const auto typeError = std::make_exception_ptr(std::runtime_error("type"));
        // Even an error that already carries a message for the user comes out plain when it did
        // not come from an HTTP exchange.
        const auto userText = std::make_exception_ptr(CustomError("not from the portal"));
        for (auto mapping : {failure_mapping::signIn, failure_mapping::change}) {
            QCOMPARE(mapped(mapping, readError), QStringLiteral("PlainFailure"));
            QCOMPARE(mapped(mapping, typeError), QStringLiteral("PlainFailure"));
            QCOMPARE(mapped(mapping, userText), QStringLiteral("PlainFailure"));
        }
    }

    void redirectToAnotherOriginGetsNoToken()
    {
        FakePortal portal;
        FakePortal other;
        other.setDefault(FakeAnswer::json("{}"));
        FakeAnswer redirect = FakeAnswer::json("{}", 302);
        redirect.extraHeaders = {{"Location", other.baseUrl().toUtf8() + "steal"}};
        portal.on("GET", "/fichas", redirect);
        PortalClient client(portal.baseUrl());
        // The client gives up on the redirect and reports a failure; it does not hand back the
        // 302.
        QVERIFY_THROWS_EXCEPTION(HttpFailure, runToEnd(client.get("fichas", kToken)));
        // A request sent to the other portal by mistake gets time to arrive before it is ruled
        // out.
        QTest::qWait(100);
        // If a request did arrive, a leaked token is reported here before the count below fails.
        for (const FakeRequest &r : other.requests())
            QCOMPARE(r.header("authorization"), QByteArray());
        QCOMPARE(other.count(), 0);
    }

    void redirectOnTheSameOriginIsFollowed()
    {
        FakePortal portal;
        FakeAnswer redirect = FakeAnswer::json("{}", 302);
        redirect.extraHeaders = {{"Location", "/nuevo"}};
        portal.on("GET", "/viejo", redirect);
        portal.on("GET", "/nuevo", FakeAnswer::json(R"({"ok":true})"));
        PortalClient client(portal.baseUrl());
        QCOMPARE(outcomeOf(client.get("viejo", kToken)), QStringLiteral(R"(200 json:{"ok":true})"));
        // Without this flag the test would pass when /nuevo was never asked for, as the check
        // inside the loop would then not run.
        bool reached = false;
        for (const FakeRequest &r : portal.requests()) {
            if (r.path() == "/nuevo") {
                reached = true;
                QCOMPARE(r.header("authorization"), "Bearer " + kToken.toUtf8());
            }
        }
        QVERIFY(reached);
    }

    // Only 2xx is a success, for every method; a redirect of a change is never followed.
    void onlyTwoHundredsSucceed_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withLocation");
        QTest::addColumn<QString>("outcome");
        // The portal sends "token" first, but the parsed object sorts its keys, so "role" leads in
        // the expected text.
        const QString signedIn = R"(json:{"role":"admin","token":"t"})";
        QTest::newRow("get 300 without location") << "get" << 300 << false << "BadResponse 300 " + signedIn;
        // A 304 carries no body, so the portal sends an empty one and the outcome reads "nothing".
        QTest::newRow("get 304") << "get" << 304 << false << "BadResponse 304 nothing";
        QTest::newRow("sign-in 300") << "form" << 300 << false << "BadResponse 300 " + signedIn;
        // Client libraries often turn a redirected POST into a GET here. The sign-in must stop at
        // the 302 instead.
        QTest::newRow("sign-in 302 to the portal") << "form" << 302 << true << "BadResponse 302 " + signedIn;
        QTest::newRow("put 307") << "json PUT" << 307 << true << "BadResponse 307 " + signedIn;
        QTest::newRow("post 308") << "json POST" << 308 << true << "BadResponse 308 " + signedIn;
        QTest::newRow("delete 303") << "delete" << 303 << true << "BadResponse 303 " + signedIn;
        QTest::newRow("upload 301") << "upload" << 301 << true << "BadResponse 301 " + signedIn;
    }
    void onlyTwoHundredsSucceed()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        QFETCH(bool, withLocation);
        QFETCH(QString, outcome);
        FakePortal portal;
        FakeAnswer answer = FakeAnswer::json(status == 304 ? "" : R"({"token":"t","role":"admin"})", status);
        if (withLocation)
            answer.extraHeaders = {{"Location", "/nuevo"}};
        portal.setDefault(answer);
        // Scripted for GET and POST, since following a redirect may keep the method or change it
        // to GET. Either way the "followed" body would show up in the outcome.
        portal.on("GET", "/nuevo", FakeAnswer::json(R"({"followed":true})"));
        portal.on("POST", "/nuevo", FakeAnswer::json(R"({"followed":true})"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        QCOMPARE(outcomeOf(send(client, operation, dir)), outcome);
        // Leaves time for a late second request before they are counted.
        QTest::qWait(50);
        QCOMPARE(portal.count(), 1);
        QCOMPARE(portal.last().path(), QByteArray("/x"));
    }

    // A change reaches the server once, also when the connection closes before any answer, and
    // also right after other requests left a kept-alive connection open.
    void aChangeIsNeverSentTwice_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("sign-in") << "form" << QByteArray("POST");
        QTest::newRow("create") << "json POST" << QByteArray("POST");
        QTest::newRow("update") << "json PUT" << QByteArray("PUT");
        QTest::newRow("delete") << "delete" << QByteArray("DELETE");
        QTest::newRow("upload") << "upload" << QByteArray("POST");
    }
    // Warms up a connection with a harmless GET, then sends a change that the server cuts off
    // without an answer, and counts how often the change arrived.
    void aChangeIsNeverSentTwice()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        FakePortal portal;
        portal.on("GET", "/warm", FakeAnswer::json("[]"));
        portal.on(method, "/x", FakeAnswer::withMode(Mode::CloseWithoutAnswer));
        PortalClient client(portal.baseUrl());
        // Leaves an idle connection that the next request could reuse. libcurl repeats a request
        // by itself when a reused connection closes before any answer, which for a change could
        // mean doing it twice.
        QCOMPARE(outcomeOf(client.get("warm", kToken)), QStringLiteral("200 json:[]"));
        QTemporaryDir dir;
        QCOMPARE(outcomeOf(send(client, operation, dir)), QStringLiteral("Other"));
        QTest::qWait(100);
        // The warm-up request is in the list too, so the changes are picked out by their path.
        QList<FakeRequest> changes;
        for (const FakeRequest &r : portal.requests())
            if (r.path() == "/x")
                changes.append(r);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].method, method);
        // The change must not travel on the warmed-up connection: on a fresh one, libcurl has no
        // ground for that silent repeat.
        QVERIFY(changes[0].connection != portal.requests().first().connection);
    }

    void cookiesAreNeitherKeptNorSent()
    {
        FakePortal portal;
        // Each answer sets a cookie, so from the second request on a cookie store would have
        // something to send.
        FakeAnswer withCookie = FakeAnswer::json("{}");
        withCookie.extraHeaders = {{"Set-Cookie", "sesion=abc123; Path=/"}};
        portal.setDefault(withCookie);
        PortalClient first(portal.baseUrl());
        PortalClient second(portal.baseUrl());
        runToEnd(first.postForm("login", {{"username", "a"}}));
        runToEnd(first.get("x", kToken));
        // Another client with another token, yet on the same transport, so a store shared between
        // the two would show as well.
        runToEnd(second.get("y", QStringLiteral("otro")));
        QCOMPARE(portal.count(), 3);
        for (const FakeRequest &r : portal.requests())
            QCOMPARE(r.header("cookie"), QByteArray());
    }

    // Clients are handles on one transport: one connection serves them all, one request at a
    // time, and requests at once get connections of their own, never a place in a queue on one.
    void connectionsAreSharedNeverPipelined()
    {
        FakePortal portal;
        FakeAnswer slow = FakeAnswer::json("[]");
        // Long enough for the eight requests below to overlap.
        slow.delayMs = 300;
        portal.on("GET", "/lento", slow);
        portal.on("GET", "/rapido", FakeAnswer::json("[]"));
        PortalClient a(portal.baseUrl());
        PortalClient b(portal.baseUrl());
        // One after the other and through both clients, so a single connection has to be enough
        // for all three.
        runToEnd(a.get("rapido", kToken));
        runToEnd(b.get("rapido", kToken));
        runToEnd(a.get("rapido", kToken));
        QCOMPARE(portal.connectionCount(), 1);

        // QCoro tasks start when they are created, so all eight are under way before the first is
        // waited for.
        std::vector<QCoro::Task<PortalAnswer>> atOnce;
        for (int i = 0; i < 8; ++i)
            atOnce.push_back((i % 2 ? a : b).get("lento/" + QString::number(i), kToken));
        for (auto &task : atOnce)
            QCOMPARE(outcomeOf(std::move(task)), QStringLiteral("200 json:[]"));
        // Maps a connection to the number of slow requests it carried.
        QMap<int, int> perConnection;
        for (const FakeRequest &r : portal.requests())
            if (r.path().startsWith("/lento"))
                ++perConnection[r.connection];
        // Three quick requests and eight slow ones.
        QCOMPARE(portal.count(), 11);
        // At most six at once: the last two waited for a free connection, not behind a request.
        QVERIFY2(perConnection.size() <= 6, qPrintable(QString::number(perConnection.size())));
        // More than one proves that the eight were not lined up on the connection left open by the
        // quick ones.
        QVERIFY(perConnection.size() >= 2);
    }

    void unknownHostIsAConnectionError()
    {
        // The top-level domain "invalid" is reserved and does not resolve, so the failure is the
        // name lookup on any machine.
        PortalClient client(QStringLiteral("http://sin-portal.invalid/"));
        QCOMPARE(outcomeOf(client.get("x", kToken)), QStringLiteral("ConnectionError"));
        QCOMPARE(outcomeOf(client.postForm("login", {{"username", "a"}})), QStringLiteral("ConnectionError"));
    }

    // A cancelled exchange calls nobody back and leaves the transport serving others.
    void cancelledExchangeIsForgotten()
    {
        FakePortal portal;
        portal.on("GET", "/nunca", FakeAnswer::withMode(Mode::NeverAnswer));
        portal.on("GET", "/ya", FakeAnswer::json("[1]"));
        // The callback refers to this local variable, so a cancelled exchange that still called
        // back later would write to a variable that may be gone.
        bool called = false;
        CurlRequest request;
        request.url = portal.baseUrl().toUtf8() + "nunca";
        const quint64 id = CurlTransport::shared().start(request, [&called](CurlResult &&) { called = true; });
        // Waits until the portal has the request, so that cancel meets an exchange in flight and
        // not one still being set up.
        QTRY_COMPARE(portal.count(), 1);
        CurlTransport::shared().cancel(id);
        PortalClient client(portal.baseUrl());
        // Runs a whole exchange on the same transport after the cancellation, which also gives a
        // stray callback a chance to come.
        QCOMPARE(outcomeOf(client.get("ya", kToken)), QStringLiteral("200 json:[1]"));
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // https through a certificate authority of the portal's own, named by a CA file; a peer that
    // cannot prove who it is never gets the request.
    void httpsWithItsOwnAuthority()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QFAIL("openssl is needed to make the test's certificates");
        QTemporaryDir dir;
        // Runs in the scratch folder, so the file names below can be relative. A timeout and a
        // non-zero exit both count as failure.
        const auto run = [&dir](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        const QString days = QStringLiteral("2");
        // Two authorities of the same make: "ca" signs the server's certificate and "otra" signs
        // nothing.
        for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("otra")})
            QVERIFY(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out", ca + ".pem",
                         "-days", days, "-subj", "/CN=Prueba " + ca}));
        QVERIFY(run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr", "-subj",
                     "/CN=localhost"}));
        QFile ext(dir.filePath("ext"));
        // The host in the URL is checked against these alternative names, so the one used by the
        // client below, localhost, has to be among them.
        QVERIFY(ext.open(QIODevice::WriteOnly) && ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n") > 0);
        ext.close();
        QVERIFY(run({"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                     "srv.pem", "-days", days, "-extfile", "ext"}));
        QFile page(dir.filePath("hola.txt"));
        QVERIFY(page.open(QIODevice::WriteOnly) && page.write("hola por tls") > 0);
        page.close();

        // Listening without a port number lets the system pick a free one. The probe is then
        // closed, because s_server has to be told a number to listen on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess server;
        server.setWorkingDirectory(dir.path());
        // With -WWW, s_server answers a GET with the file of that name from its working directory,
        // so /hola.txt returns the page written above.
        server.start(QStringLiteral("openssl"), {"s_server", "-accept", QString::number(port), "-cert", "srv.pem",
                                                 "-key", "srv.key", "-WWW", "-quiet"});
        QVERIFY(server.waitForStarted());
        // A plain TCP connection is enough to see that the port is open; no TLS handshake is
        // needed for that.
        const auto listening = [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            return s.waitForConnected(200);
        };
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 10000);

        PortalClient client(QStringLiteral("https://localhost:%1/").arg(port));
        const QString previous = CurlTransport::shared().caFile();
        // The CA file is a setting of the shared transport, and a failed comparison returns from
        // the test early. The destructor puts the old value back on each way out.
        struct Restore {
            QString file;
            ~Restore() { CurlTransport::shared().setCaFile(file); }
        } restore{previous};
        CurlTransport::shared().setCaFile(dir.filePath("ca.pem"));
        QCOMPARE(outcomeOf(client.get("hola.txt", kToken)), QStringLiteral("200 text:hola por tls"));
        // The same server and URL as before, now judged by an authority that did not sign it. The
        // success just seen must not carry over to this request.
        CurlTransport::shared().setCaFile(dir.filePath("otra.pem"));
        QCOMPARE(outcomeOf(client.get("hola.txt", kToken)), QStringLiteral("ConnectionError"));
        CurlTransport::shared().setCaFile(QString());
        QCOMPARE(outcomeOf(client.get("hola.txt", kToken)), QStringLiteral("ConnectionError"));
        // s_server runs until it is stopped. If a check above fails first, the QProcess destructor
        // kills it.
        server.kill();
        server.waitForFinished();
    }

    void portalUrlProblems_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("host and port") << "http://127.0.0.1:8000/" << true;
        QTest::newRow("name") << "http://portal.local:8080/" << true;
        // The slash is required because paths are appended straight to the base URL.
        QTest::newRow("no final slash") << "http://127.0.0.1:8000" << false;
        QTest::newRow("no scheme") << "127.0.0.1:8000/" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/" << false;
        QTest::newRow("no host") << "http:///" << false;
        // Ports end at 65535.
        QTest::newRow("bad port") << "http://127.0.0.1:99999/" << false;
        QTest::newRow("user") << "http://u:p@127.0.0.1:8000/" << false;
        QTest::newRow("fragment") << "http://127.0.0.1:8000/#/" << false;
        QTest::newRow("empty") << "" << false;
    }
    void portalUrlProblems()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        const auto problem = portalUrlProblem(url);
        // A problem must be there exactly when the row says the URL is refused; if an expected
        // problem is absent, the failure prints "accepted".
        QVERIFY2(problem.has_value() != accepted, qPrintable(problem.value_or("accepted")));
        // The message has to quote the URL, so that whoever set it can see which value was
        // refused.
        if (problem)
            QVERIFY2(problem->contains(url), qPrintable(*problem));
    }
};

// Needs an event loop for the sockets but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(PortalClientTest)
#include "portal_client_test.moc"
