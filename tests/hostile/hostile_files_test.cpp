// Saved names that try to leave the chosen folder, and saves that fail or race: nothing lands
// outside the folder and a file already there is replaced whole or not at all.

#include "fake_dialogs.h"
#include "files.h"
#include "fake_portal.h"
#include "run_to_end.h"
#include "features/fichas/infrastructure/datasources/doc_datasource_impl.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

using namespace test_files;

const QString kToken = QStringLiteral("tok");

// Folds the three ways a save can end into one string, so a data row can name its expected end and
// one QCOMPARE checks it. A refused name gives "false", while the two failure types arrive as
// exceptions. An exception of another type is not caught and passes on to whoever awaits the
// result.
QCoro::Task<QString> outcome(QCoro::Task<bool> task)
{
    QString out;
    try {
        const bool ok = co_await std::move(task);
        out = QString::fromLatin1(ok ? "true" : "false");
    } catch (const HttpFailure &) {
        out = QString::fromLatin1("http failure");
    } catch (const PlainFailure &) {
        out = QString::fromLatin1("plain failure");
    }
    co_return out;
}


} // namespace

// Each test builds its own portal, temporary folder and datasource, scripts the folder dialog's
// answers through FakeDialogs, runs the save to its end and then looks at the disk. Only the cache
// folder is shared between tests, which is why cleanup() checks it after each data row.
class HostileFilesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QByteArray m_oldCache;

private slots:
    // Downloads wait in the user's cache folder: a private one, so leftovers show.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", m_tmp.path().toLocal8Bit());
    }
    void cleanupTestCase() { qputenv("XDG_CACHE_HOME", m_oldCache); }
    // Runs after each data row, so a download left behind in the cache fails the very row that
    // left it, whether that save succeeded, was refused or threw.
    void cleanup() { QCOMPARE(downloadsIn(m_tmp.filePath(QStringLiteral("clientes-tezo"))), QStringList()); }

    // The name the server gives travels both into the path and onto the disk.
    void serverNamesStayInTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // True means the portal must have seen exactly one request, even where the name is then
        // refused for writing.
        QTest::addColumn<bool>("sent");
        QTest::newRow("parent") << "../x" << "false" << true;
        QTest::newRow("absolute") << "/etc/passwd" << "false" << true;
        QTest::newRow("backslash") << "a\\b" << "false" << true;
        // Asked for as themselves ("%2E"), but never written over the folder or its parent.
        QTest::newRow("dot") << "." << "false" << true;
        QTest::newRow("two dots") << ".." << "false" << true;
        QTest::newRow("empty") << "" << "false" << true;
        // The length is passed explicitly because fromUtf8() would otherwise stop at the NUL and
        // the row would test a plain "a".
        QTest::newRow("NUL byte") << QString::fromUtf8("a\0b", 3) << "false" << true;
        QTest::newRow("NUL then parent") << QString::fromUtf8("x\0/../../y", 10) << "false" << true;
        // Too long for the file system: the write fails and says so.
        QTest::newRow("300 bytes") << QString(300, QLatin1Char('n')) << "plain failure" << true;
        // U+00F1 takes two bytes in UTF-8, so 150 letters make 300 bytes. That is over the usual
        // 255-byte limit for a file name, though a count of characters would let it through.
        QTest::newRow("300 bytes in 150 letters") << QString(150, QChar(0xF1)) << "plain failure" << true;
    }
    void serverNamesStayInTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QFETCH(bool, sent);
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("NEW"));
        QTemporaryDir parent;
        // The folder "a" exists so that "a\b", if its backslash were taken for a separator, would
        // have a place to land as chosen/a/b and show up as a new entry.
        QVERIFY(QDir(parent.path()).mkpath(QStringLiteral("chosen/a")));
        QVERIFY(QDir(parent.path()).mkpath(QStringLiteral("etc")));
        QVERIFY(writeFile(parent.filePath(QStringLiteral("x")), "OLD"));
        QVERIFY(writeFile(parent.filePath(QStringLiteral("etc/passwd")), "OLD"));
        QVERIFY(writeFile(parent.filePath(QStringLiteral("chosen/b")), "OLD"));
        const QStringList before = tree(parent.path());
        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->folderAnswers = {parent.filePath(QStringLiteral("chosen"))};
        FichaDatasourceImpl ds(portal.baseUrl(), dialogs);

        QCOMPARE(runToEnd(outcome(ds.download(kToken, name))), expected);
        QCOMPARE(tree(parent.path()), before);
        QCOMPARE(portal.count(), sent ? 1 : 0);
    }

    // An invoice's key is the saved name with ".xml" or ".pdf" after it.
    void invoiceKeysStayInTheFolder_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("saved"); // the one new entry, if any
        QTest::newRow("parent") << "../x" << "false" << "";
        QTest::newRow("absolute") << "/tmp/x" << "false" << "";
        // "...xml" is a plain name inside the folder.
        QTest::newRow("two dots") << ".." << "true" << "chosen/...xml:6";
        QTest::newRow("NUL byte") << QString::fromUtf8("F\0", 2) << "false" << "";
        // 252 letters plus the four of ".xml" make 256 bytes, one more than a file name may
        // usually have, so the suffix is what tips it over.
        QTest::newRow("long") << QString(252, QLatin1Char('F')) << "plain failure" << "";
    }
    void invoiceKeysStayInTheFolder()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(QString, saved);
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("<xml/>"));
        QTemporaryDir parent;
        QVERIFY(QDir(parent.path()).mkpath(QStringLiteral("chosen")));
        const QStringList before = tree(parent.path());
        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->folderAnswers = {parent.filePath(QStringLiteral("chosen"))};
        FichaDatasourceImpl ds(portal.baseUrl(), dialogs);
        QCOMPARE(runToEnd(outcome(ds.downloadXml(kToken, QStringLiteral("01"), QStringLiteral("05"), key))), expected);
        // The expected listing is the earlier one plus at most one entry, sorted again because the
        // lists are compared in order.
        QStringList after = before;
        if (!saved.isEmpty())
            after << saved, after.sort();
        QCOMPARE(tree(parent.path()), after);
    }

    // A save that fails on the way keeps the old file whole.
    void failedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("cut after headers") << 0;
        QTest::newRow("disk refuses the download") << 1;
        QTest::newRow("name taken by a folder") << 2;
    }
    void failedSaveKeepsTheOldFile()
    {
        QFETCH(int, mode);
        // The sizes matter together: the old file is 1 MiB and the new body 2 MiB, both above the
        // 512 KiB limit of mode 1. The old file therefore has to be written before that limit is
        // set.
        const QByteArray old(1 << 20, 'o');
        const QByteArray body(2 << 20, 'n');
        FakePortal portal;
        portal.setDefault(mode == 0 ? FakeAnswer::withMode(FakeAnswer::Mode::CutAfterHeaders, 200, body.left(1000))
                                    : FakeAnswer::bytes(body));
        QTemporaryDir folder;
        // In mode 2 "m1.pdf" is a folder holding a file, so the download finds its name taken by
        // something it cannot replace, and the file inside is the one that must survive.
        const QString target = folder.filePath(mode == 2 ? QStringLiteral("m1.pdf/inside") : QStringLiteral("m1.pdf"));
        if (mode == 2)
            QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("m1.pdf")));
        QVERIFY(writeFile(target, old));
        const QStringList before = tree(folder.path());
        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->folderAnswers = {folder.path()};
        FichaDatasourceImpl ds(portal.baseUrl(), dialogs);

        rlimit saved{};
        if (mode == 1) {
            // Writes past 512 KiB fail with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            // Only the soft limit is lowered. The hard one stays, so the process may raise the
            // soft limit back without privileges.
            small.rlim_cur = 512 << 10;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        // The limit covers the whole process, so it is lifted right after the save and before the
        // checks below, since a failing QCOMPARE returns at once and would leave it in force for
        // later tests.
        const QString got = runToEnd(outcome(ds.download(kToken, QStringLiteral("m1.pdf"))));
        if (mode == 1)
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

        QCOMPARE(got, mode == 0 ? QStringLiteral("http failure") : QStringLiteral("plain failure"));
        QVERIFY(readFile(target) == old);
        QCOMPARE(tree(folder.path()), before);
        // The folder is asked for only once the download is complete: modes 0 and 1 fail earlier
        // and open no dialog, while mode 2 fails after the choice.
        QCOMPARE(dialogs->folderDialogsOpened, mode == 2 ? 1 : 0);
    }

    // Two saves of one name at once: the file ends as one whole body, never a mix.
    void overlappingSavesLeaveOneWholeFile()
    {
        // Both bodies are 3 MiB, so size cannot tell a mixed file from a whole one and the
        // contents are compared.
        const QByteArray a(3 << 20, 'a');
        const QByteArray b(3 << 20, 'b');
        FakePortal portal;
        portal.on("GET", "/vendrales/get_ficha/", FakeAnswer::bytes(a));
        portal.on("GET", "/vendrales/get_imagen/", FakeAnswer::bytes(b));
        QTemporaryDir folder;
        QVERIFY(writeFile(folder.filePath(QStringLiteral("same.bin")), "OLD"));
        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->folderAnswers = {folder.path(), folder.path()};
        FichaDatasourceImpl ds(portal.baseUrl(), dialogs);

        // A QCoro task starts running when it is called, not when it is awaited. Both saves are
        // thus under way before runToEnd() waits for the first.
        auto first = outcome(ds.download(kToken, QStringLiteral("same.bin")));
        auto second = outcome(ds.downloadImagenes(kToken, QStringLiteral("same.bin")));
        QCOMPARE(runToEnd(std::move(first)), QStringLiteral("true"));
        QCOMPARE(runToEnd(std::move(second)), QStringLiteral("true"));
        const QByteArray saved = readFile(folder.filePath(QStringLiteral("same.bin")));
        QVERIFY2(saved == a || saved == b, qPrintable(QStringLiteral("%1 bytes, mixed").arg(saved.size())));
        // Hidden files are listed too, so a temporary file with a leading dot would also be
        // noticed.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("same.bin")});
    }
};

QTEST_GUILESS_MAIN(HostileFilesTest)
#include "hostile_files_test.moc"
