#include "fake_dialogs.h"
#include "files.h"
#include "fake_portal.h"
#include "run_to_end.h"
#include "features/shared/infrastructure/portal/transfers.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using Server = std::optional<FakeAnswer>; // no value: a port that refuses connections
Q_DECLARE_METATYPE(Server)

namespace {

using namespace test_files;

const QString kToken = QStringLiteral("tok");

// Binary content larger than the client's read buffer, with bytes a text path would mangle.
QByteArray payload(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = 7;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 24);
    }
    out.prepend(QByteArray("\0\r\n\xff", 4));
    return out;
}

QStringList leftoverDownloads()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("tezo-download-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TransfersTest : public QObject {
    Q_OBJECT

    // A private temp dir, so the leftover check sees only this test's files.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QByteArray m_oldTmp;

private slots:
    void initTestCase()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_tmp->path().toLocal8Bit());
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_tmp->path()).canonicalPath());
    }
    void cleanupTestCase()
    {
        qputenv("TMPDIR", m_oldTmp);
    }
    void cleanup()
    {
        QCOMPARE(leftoverDownloads(), QStringList());
    }

    void failedDownloadOpensNoDialog_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("500") << Server(FakeAnswer::json(R"({"detail":"x"})", 500))
                             << int(HttpFailure::Kind::BadResponse) << 500;
        QTest::newRow("404") << Server(FakeAnswer::json("{}", 404)) << int(HttpFailure::Kind::BadResponse) << 404;
        QTest::newRow("refused") << Server() << int(HttpFailure::Kind::ConnectionError) << 0;
        QTest::newRow("cut after headers") << Server(FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, "PK"))
                                           << int(HttpFailure::Kind::Other) << 200;
    }
    void failedDownloadOpensNoDialog()
    {
        QFETCH(Server, server);
        QFETCH(int, kind);
        QFETCH(int, status);
        FakePortal portal;
        if (server)
            portal.setDefault(*server);
        PortalClient client(server ? portal.baseUrl() : FakePortal::refusedUrl());
        QTemporaryDir folder;
        FakeDialogs dialogs;
        dialogs.folderAnswers = {folder.path()};
        try {
            runToEnd(downloadToFolder(client, dialogs, "fichas/a/pdf", kToken, "a.pdf"));
            QFAIL("the download succeeded");
        } catch (const HttpFailure &f) {
            QCOMPARE(int(f.kind()), kind);
            if (f.kind() == HttpFailure::Kind::BadResponse)
                QCOMPARE(f.status(), status);
        }
        QCOMPARE(dialogs.folderDialogsOpened, 0);
        QCOMPARE(tree(folder.path()), QStringList());
    }

    void cancelledDialogWritesNothing()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("PDF"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir folder;
        FakeDialogs dialogs;
        dialogs.folderAnswers = {std::nullopt};
        QCOMPARE(runToEnd(downloadToFolder(client, dialogs, "fichas/a/pdf", kToken, "a.pdf")), false);
        QCOMPARE(dialogs.folderDialogsOpened, 1);
        QCOMPARE(tree(folder.path()), QStringList());
    }

    void downloadWritesTheExactBytes_data()
    {
        QTest::addColumn<QByteArray>("old");
        QTest::newRow("new file") << QByteArray();
        QTest::newRow("replaces a longer file") << QByteArray(3 << 20, 'o');
        QTest::newRow("replaces a shorter file") << QByteArray("old");
    }
    void downloadWritesTheExactBytes()
    {
        QFETCH(QByteArray, old);
        const QByteArray body = payload((2 << 20) + 123);
        FakePortal portal;
        portal.on("GET", "/fichas/modelo/pdf", FakeAnswer::bytes(body, "application/pdf"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir folder;
        const QString target = folder.filePath("ficha ñ.pdf");
        if (!old.isEmpty())
            QVERIFY(writeFile(target, old));
        FakeDialogs dialogs;
        dialogs.folderAnswers = {folder.path()};
        QCOMPARE(runToEnd(downloadToFolder(client, dialogs, "fichas/modelo/pdf", kToken, "ficha ñ.pdf")), true);
        QCOMPARE(dialogs.folderDialogsOpened, 1);
        QVERIFY(readFile(target) == body);
        QCOMPARE(tree(folder.path()), QStringList{QStringLiteral("ficha ñ.pdf:%1").arg(body.size())});
    }

    void namesThatLeaveTheFolderWriteNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("two dots") << "..";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("parent") << "../x";
        QTest::newRow("absolute") << "/x";
    }
    void namesThatLeaveTheFolderWriteNothing()
    {
        QFETCH(QString, name);
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("PDF"));
        PortalClient client(portal.baseUrl());
        // The parent holds the chosen folder, which holds "a/", so an unchecked name would land somewhere.
        QTemporaryDir parent;
        QVERIFY(QDir(parent.path()).mkpath("chosen/a"));
        const QStringList before = tree(parent.path());
        FakeDialogs dialogs;
        dialogs.folderAnswers = {parent.filePath("chosen")};
        QCOMPARE(runToEnd(downloadToFolder(client, dialogs, "fichas/a/pdf", kToken, name)), false);
        QCOMPARE(tree(parent.path()), before);
    }

    void writeFailureReachesTheCaller()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("PDF"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir parent;
        FakeDialogs dialogs;
        dialogs.folderAnswers = {parent.filePath("missing")};
        QVERIFY_THROWS_EXCEPTION(PlainFailure,
                                 runToEnd(downloadToFolder(client, dialogs, "fichas/a/pdf", kToken, "a.pdf")));
        QCOMPARE(tree(parent.path()), QStringList());
    }

    void cancelledZipSendsNothing()
    {
        FakePortal portal;
        PortalClient client(portal.baseUrl());
        FakeDialogs dialogs;
        QCOMPARE(runToEnd(chooseAndSendZip(client, dialogs, "carga/fichas", kToken)), false);
        QCOMPARE(dialogs.fileDialogsOpened, 1);
        QTest::qWait(50);
        QCOMPARE(portal.count(), 0);
    }

    void zipResultFollowsTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("200") << 200 << "true";
        QTest::newRow("201") << 201 << "false";
        QTest::newRow("204") << 204 << "false";
        QTest::newRow("401") << 401 << "HttpFailure 401";
        QTest::newRow("500") << 500 << "HttpFailure 500";
    }
    void zipResultFollowsTheStatus()
    {
        QFETCH(int, status);
        QFETCH(QString, outcome);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json(R"({"detail":"d"})", status));
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("f.zip"), "PK"));
        FakeDialogs dialogs;
        dialogs.fileAnswers = {dir.filePath("f.zip")};
        QString got;
        try {
            got = runToEnd(chooseAndSendZip(client, dialogs, "carga/fichas", kToken)) ? "true" : "false";
        } catch (const HttpFailure &f) {
            got = QStringLiteral("HttpFailure %1").arg(f.status());
        }
        QCOMPARE(got, outcome);
    }

    void zipTravelsAsTheOnlyFilePart_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "fichas.zip";
        QTest::newRow("blank inside") << "mis fichas.zip";
        QTest::newRow("accents") << QStringLiteral("catálogo ñ.zip");
    }
    void zipTravelsAsTheOnlyFilePart()
    {
        QFETCH(QString, fileName);
        FakePortal portal;
        portal.setDefault(FakeAnswer::json("{}"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("sub.zip.d"));
        const QString path = dir.filePath("sub.zip.d/" + fileName);
        const QByteArray bytes = payload(300000);
        QVERIFY(writeFile(path, bytes));
        FakeDialogs dialogs;
        dialogs.fileAnswers = {path};
        QCOMPARE(runToEnd(chooseAndSendZip(client, dialogs, "carga/fichas", kToken)), true);

        QCOMPARE(portal.count(), 1);
        const FakeRequest r = portal.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawTarget, QByteArray("/carga/fichas"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(r.parts.size(), 1);
        QCOMPARE(r.parts[0].name, QByteArray("files"));
        QCOMPARE(r.parts[0].fileName, fileName.toUtf8());
        QCOMPARE(r.parts[0].contentType, QByteArray("application/octet-stream"));
        QVERIFY(r.parts[0].data == bytes);
    }

    void unreadableZipSendsNothing()
    {
        FakePortal portal;
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        FakeDialogs dialogs;
        dialogs.fileAnswers = {dir.filePath("gone.zip")};
        QVERIFY_THROWS_EXCEPTION(PlainFailure, runToEnd(chooseAndSendZip(client, dialogs, "carga/fichas", kToken)));
        QTest::qWait(50);
        QCOMPARE(portal.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TransfersTest)
#include "transfers_test.moc"
