/*
 * Uploads files through PortalClient to a scripted FakePortal and compares the text that outcomeOf
 * makes of the result with the expected one. The rows cover finished answers, broken or refused
 * connections, redirects, awkward file names and a file that does not exist. Each test run builds
 * its own portal, client and temporary folder, so the count of requests starts again for each row.
 */
#include "portal_outcomes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using Mode = FakeAnswer::Mode;

namespace {

using namespace portal_outcomes;

// The body is "{}" so that a redirect which is not followed shows up in the outcome as its status
// and json:{}.
FakeAnswer redirectTo(const QByteArray &location, int status)
{
    FakeAnswer a = FakeAnswer::json("{}", status);
    a.extraHeaders = {{"Location", location}};
    return a;
}

} // namespace

// The upload has a transport of its own; its answers must sort into the same kinds as every other request's.
class UploadAnswersTest : public QObject {
    Q_OBJECT
private slots:
    void answersAndFailureKinds_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("200 json") << Server(FakeAnswer::json(R"({"ok":1})")) << R"(200 json:{"ok":1})";
        QTest::newRow("201 empty json") << Server(FakeAnswer::json("", 201)) << "201 nothing";
        QTest::newRow("200 text") << Server(FakeAnswer::text("listo ñ")) << QStringLiteral("200 text:listo ñ");
        QTest::newRow("422 problem json")
            << Server([] {
                   FakeAnswer a = FakeAnswer::json(R"({"detail":"zip roto"})", 422);
                   a.contentType = "application/problem+json";
                   return a;
               }())
            << R"(BadResponse 422 json:{"detail":"zip roto"})";
        QTest::newRow("500 text") << Server(FakeAnswer::text("boom", 500)) << "BadResponse 500 text:boom";
        QTest::newRow("401 empty json") << Server(FakeAnswer::json("", 401)) << "BadResponse 401 nothing";
        // The file is not sent a second time, to this origin or any other.
        QTest::newRow("307 same origin") << Server(redirectTo("/otra", 307)) << "BadResponse 307 json:{}";
        QTest::newRow("302 elsewhere") << Server(redirectTo("http://127.0.0.1:9/x", 302)) << "BadResponse 302 json:{}";
        // An empty Server sends the client to the refused URL; the fake portal must then count 0
        // requests.
        QTest::newRow("refused") << Server() << "ConnectionError";
        QTest::newRow("malformed json") << Server(FakeAnswer::json("{\"a\":")) << "Other";
        QTest::newRow("cut after headers") << Server(FakeAnswer::withMode(Mode::CutAfterHeaders, 200, "{")) << "Other";
        // The 500 has already arrived here, yet an answer that breaks off counts as Other and not
        // as BadResponse, just as with the 200 above.
        QTest::newRow("500 cut after headers")
            << Server(FakeAnswer::withMode(Mode::CutAfterHeaders, 500, "{")) << "Other";
        QTest::newRow("closed without answer") << Server(FakeAnswer::withMode(Mode::CloseWithoutAnswer)) << "Other";
    }
    void answersAndFailureKinds()
    {
        QFETCH(Server, server);
        QFETCH(QString, outcome);
        FakePortal portal;
        if (server)
            portal.setDefault(*server);
        PortalClient client(server ? portal.baseUrl() : FakePortal::refusedUrl());
        QTemporaryDir dir;
        QFile zip(dir.filePath("a.zip"));
        QVERIFY(zip.open(QIODevice::WriteOnly) && zip.write(QByteArray(70000, 'z')) == 70000);
        // Closing flushes QFile's buffer; the upload gets just the name and must find all 70000
        // bytes on disk.
        zip.close();

        QCOMPARE(outcomeOf(client.uploadFile("carga", "tok", "files", zip.fileName())), outcome);
        // For the 307 and 302 rows a count of 2 would mean that the redirect was followed.
        QCOMPARE(portal.count(), server ? 1 : 0);
    }

    // Names with quotes or line breaks must not break out of the part's header.
    void awkwardFileNamesStayInsideTheirPart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("quote") << QStringLiteral("a\"b.zip") << QByteArray("a%22b.zip");
        // CR and LF become %0D and %0A, while the colon and the space stay as they are.
        QTest::newRow("line break") << QStringLiteral("a\r\nX-Evil: 1.zip") << QByteArray("a%0D%0AX-Evil: 1.zip");
    }
    void awkwardFileNamesStayInsideTheirPart()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, sent);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        // The name is used on disk as it stands, so the file system must accept quotes and line
        // breaks in names, as Linux does.
        QFile zip(dir.filePath(name));
        QVERIFY(zip.open(QIODevice::WriteOnly) && zip.write("PK") == 2);
        zip.close();

        QCOMPARE(outcomeOf(client.uploadFile("carga", "tok", "files", zip.fileName())), "200 json:{}");
        const FakeRequest r = portal.last();
        // QCOMPARE leaves the function when it fails, so parts[0] below is not reached with an
        // empty list.
        QCOMPARE(r.parts.size(), 1);
        QCOMPARE(r.parts[0].fileName, sent);
        QCOMPARE(r.parts[0].data, QByteArray("PK"));
        // With a raw line break, the text after it would have been read as a header of its own.
        QCOMPARE(r.parts[0].headers.contains("x-evil"), false);
    }

    // The folder exists but gone.zip was never created, and the failure has to come before a
    // connection is used.
    void unreadableFileSendsNothing()
    {
        FakePortal portal;
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        QCOMPARE(outcomeOf(client.uploadFile("carga", "tok", "files", dir.filePath("gone.zip"))), "PlainFailure");
        QCOMPARE(portal.count(), 0);
    }
};

QTEST_GUILESS_MAIN(UploadAnswersTest)
#include "upload_answers_test.moc"
