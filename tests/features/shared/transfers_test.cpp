#include "fake_dialogs.h"
#include "files.h"
#include "fake_portal.h"
#include "run_to_end.h"
#include "features/shared/infrastructure/portal/transfers.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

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

qint64 bytesWrittenToDisk()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toLongLong();
    return -1;
}

QCoro::Task<QString> outcome(QCoro::Task<bool> task)
{
    try {
        co_return (co_await std::move(task)) ? QStringLiteral("true") : QStringLiteral("false");
    } catch (const PlainFailure &) {
        co_return QStringLiteral("plain failure");
    } catch (const HttpFailure &) {
        co_return QStringLiteral("http failure");
    }
}

// Files this size at most, while the limit holds; a larger write fails with EFBIG.
struct FileSizeLimit {
    rlimit saved{};
    bool set = false;
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
            return;
        rlimit small = saved;
        small.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (set)
            setrlimit(RLIMIT_FSIZE, &saved);
    }
};

dev_t deviceOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

} // namespace

class TransfersTest : public QObject {
    Q_OBJECT

    // A private temporary folder and cache, so the leftover checks see only this test's files.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_oldTmp;
    QByteArray m_oldCache;

    QString cacheDir() const { return m_home->filePath(QStringLiteral("cache/clientes-tezo")); }

private slots:
    void initTestCase()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid() && m_home->isValid());
        m_oldTmp = qgetenv("TMPDIR");
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("TMPDIR", m_tmp->path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", m_home->filePath(QStringLiteral("cache")).toLocal8Bit());
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_tmp->path()).canonicalPath());
    }
    void cleanupTestCase()
    {
        qputenv("TMPDIR", m_oldTmp);
        qputenv("XDG_CACHE_HOME", m_oldCache);
    }
    void cleanup()
    {
        QCOMPARE(downloadsIn(cacheDir()), QStringList());
        QCOMPARE(downloadsIn(QDir::tempPath()), QStringList());
    }

    // A download waits for its folder in the user's own cache folder, not in /tmp, which is often
    // small and shared; the folder is the user's alone.
    void downloadsWaitInTheUsersCache()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("PDF"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir folder;
        FakeDialogs dialogs;
        dialogs.folderAnswers = {folder.path()};
        dialogs.held = true;
        auto saving = outcome(downloadToFolder(client, dialogs, "fichas/a/pdf", kToken, "a.pdf"));
        QTRY_COMPARE(dialogs.folderDialogsOpened, 1);
        const QStringList waiting = downloadsIn(cacheDir());
        QCOMPARE(waiting.size(), 1);
        QVERIFY2(waiting.first().startsWith(QStringLiteral("tezo-download-%1-").arg(QCoreApplication::applicationPid())),
                 qPrintable(waiting.first()));
        QCOMPARE(QFileInfo(cacheDir()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(downloadsIn(QDir::tempPath()), QStringList());
        dialogs.held = false;
        QCOMPARE(runToEnd(std::move(saving)), QStringLiteral("true"));
        QCOMPARE(readFile(folder.filePath("a.pdf")), QByteArray("PDF"));
    }

    // Cache and folder on one file system: the file is moved by rename, so it is written once.
    void onOneFileSystemTheFileIsWrittenOnce()
    {
        const QByteArray body = payload(16 << 20);
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(body));
        PortalClient client(portal.baseUrl());
        QTemporaryDir folder(m_home->filePath(QStringLiteral("carpeta-XXXXXX")));
        QVERIFY(writeFile(folder.filePath("f.bin"), "OLD"));
        FakeDialogs dialogs;
        dialogs.folderAnswers = {folder.path()};
        const qint64 before = bytesWrittenToDisk();
        QCOMPARE(runToEnd(downloadToFolder(client, dialogs, "f", kToken, "f.bin")), true);
        const qint64 written = bytesWrittenToDisk() - before;
        if (before < 0 || written <= 0)
            QSKIP("this system does not count the bytes a process writes to disk");
        QVERIFY2(written <= body.size() * 105 / 100, qPrintable(QStringLiteral("%1 bytes written").arg(written)));
        QVERIFY(readFile(folder.filePath("f.bin")) == body);
    }

    // Cache and folder on two file systems: the file is copied beside the old one, and replaces it
    // only once the whole copy is there. A disk that fills mid-copy keeps the old file, and leaves
    // no part of the new one.
    void acrossFileSystemsTheCopyIsWholeOrNothing_data()
    {
        QTest::addColumn<bool>("diskFills");
        QTest::newRow("copied") << false;
        QTest::newRow("the disk fills during the copy") << true;
    }
    void acrossFileSystemsTheCopyIsWholeOrNothing()
    {
        QFETCH(bool, diskFills);
        QTemporaryDir otherCache(QStringLiteral("/dev/shm/tezo-cache-XXXXXX"));
        if (!otherCache.isValid() || deviceOf(otherCache.path()) == deviceOf(m_home->path()))
            QSKIP("no second file system (/dev/shm) to hold the cache");
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", otherCache.path().toLocal8Bit());
        struct Restore {
            QByteArray value;
            ~Restore() { qputenv("XDG_CACHE_HOME", value); }
        } restore{oldCache};

        const QByteArray body = payload(2 << 20);
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(body));
        PortalClient client(portal.baseUrl());
        QTemporaryDir folder(m_home->filePath(QStringLiteral("carpeta-XXXXXX")));
        const QByteArray old(1 << 20, 'o');
        QVERIFY(writeFile(folder.filePath("f.bin"), old));
        FakeDialogs dialogs;
        dialogs.folderAnswers = {folder.path()};
        dialogs.held = true;
        auto saving = outcome(downloadToFolder(client, dialogs, "f", kToken, "f.bin"));
        // Whole in the cache by the time the folder is asked for; only the copy meets the full disk.
        QTRY_COMPARE(dialogs.folderDialogsOpened, 1);
        QCOMPARE(downloadsIn(otherCache.filePath("clientes-tezo")).size(), 1);
        std::optional<FileSizeLimit> full;
        if (diskFills) {
            full.emplace(512 << 10);
            QVERIFY(full->set);
        }
        dialogs.held = false;
        const QString got = runToEnd(std::move(saving));
        full.reset();

        QCOMPARE(got, diskFills ? QStringLiteral("plain failure") : QStringLiteral("true"));
        QVERIFY(readFile(folder.filePath("f.bin")) == (diskFills ? old : body));
        QCOMPARE(tree(folder.path()), QStringList{QStringLiteral("f.bin:%1").arg(diskFills ? old.size() : body.size())});
        QCOMPARE(downloadsIn(otherCache.filePath("clientes-tezo")), QStringList());
    }

    // What a run that ended without cleaning up left in the cache goes at the next start; files
    // of a run still going, and anything not ours, stay.
    void leftoversOfEndedRunsAreRemoved()
    {
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(running.waitForStarted());
        const qint64 runningPid = running.processId();

        QTemporaryDir cache;
        const QString own = QStringLiteral("tezo-download-%1-aB3xYz").arg(QCoreApplication::applicationPid());
        const QString gone = QStringLiteral("tezo-download-%1-q1w2e3").arg(endedPid);
        const QString alive = QStringLiteral("tezo-download-%1-r4t5y6").arg(runningPid);
        const QStringList notOurs{QStringLiteral("tezo-download-XXXXXX"), QStringLiteral("ficha.pdf")};
        for (const QString &name : QStringList{own, gone, alive} + notOurs)
            QVERIFY(writeFile(cache.filePath(name), "x"));
        removeDownloadLeftovers(cache.path());
        running.kill();
        running.waitForFinished();

        QStringList kept = QStringList{alive} + notOurs;
        kept.sort();
        QCOMPARE(QDir(cache.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), kept);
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
