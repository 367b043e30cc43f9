/*
 * Drives the download, batch, viewer-copy and zip-upload code end to end against a local fake
 * portal and scripted dialogs, then compares what is left on disk. A typical test sets the
 * portal's answer, queues a dialog answer, runs the coroutine with runToEnd and reads the folder
 * back. Tests that must look in mid-flight hold the dialog or an answer, inspect, then release it.
 * The helpers change process-wide state (environment variables, the file size limit, a mount) and
 * restore it in destructors, because a failing check returns from the test early. The class-wide
 * temporary and cache folders must be set before any download starts.
 */
#include "fake_dialogs.h"
#include "files.h"
#include "fake_portal.h"
#include "run_to_end.h"
#include "features/shared/infrastructure/portal/transfers.h"
#include "features/viewer/infrastructure/viewer_repository_impl.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

using Server = std::optional<FakeAnswer>; // no value: a port that refuses connections
// Lets the optional answer travel in a QTest data column, so one table can hold both answering
// servers and a refusing port.
Q_DECLARE_METATYPE(Server)

namespace {

using namespace test_files;

// The upload test expects this value back as "Bearer tok".
const QString kToken = QStringLiteral("tok");

// Binary content larger than the client's read buffer, with bytes a text path would mangle.
QByteArray payload(qsizetype size)
{
    // Leaving the buffer uninitialized is fine because the loop writes each of its bytes before
    // anything reads them.
    QByteArray out(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run. Unsigned arithmetic wraps at 32 bits, and the
    // top byte is taken: from 7 the first step gives 3429651764, whose top byte is 204.
    quint32 x = 7;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 24);
    }
    // The length 4 is needed because the text starts with a zero byte, which would otherwise end
    // it at once. The result is therefore 4 bytes longer than asked, so callers compare with
    // body.size() and not with the size they passed.
    out.prepend(QByteArray("\0\r\n\xff", 4));
    return out;
}

// Gives the process's running total, so a caller takes the difference of two readings. A result of
// -1 means the counter cannot be read.
qint64 bytesWrittenToDisk()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The file is read whole and then split, since files under /proc report no useful size. The
    // prefix is 12 characters long, hence mid(12), and startsWith keeps cancelled_write_bytes from
    // matching.
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("write_bytes:"))
            return line.mid(12).trimmed().toLongLong();
    return -1;
}

// Turns the result or either failure into a text, so a test can start a download, act while it
// waits and compare the ending with one QCOMPARE. The task is taken by value, so the coroutine
// frame owns it until it ends. Other exceptions pass through to the caller.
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
    // Holds the limits to go back to; they are put back only if `set` says the lower limit took
    // effect.
    rlimit saved{};
    bool set = false;
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write return an error that the code under test can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
            return;
        rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays as it was, so the destructor can
        // raise the soft limit again without privileges.
        small.rlim_cur = bytes;
        set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (set)
            setrlimit(RLIMIT_FSIZE, &saved);
    }
};

// Two paths are on one file system when their device numbers match. A path that cannot be examined
// gives dev_t(-1), so two such paths compare equal and the callers skip the test.
dev_t deviceOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// Stores the result only once the batch has ended, so got->has_value() also tells that it is done.
// The optional must outlive the task, which keeps a plain pointer to it.
QCoro::Task<> batchInto(std::optional<BatchOutcome> *got, QCoro::Task<BatchOutcome> batch)
{
    *got = co_await std::move(batch);
}

// The cache elsewhere while it lives.
struct CacheAt {
    // Member initializers run before the constructor's body, so the old value is read before the
    // new one replaces it.
    QByteArray saved = qgetenv("XDG_CACHE_HOME");
    explicit CacheAt(const QString &path) { qputenv("XDG_CACHE_HOME", path.toLocal8Bit()); }
    ~CacheAt() { qputenv("XDG_CACHE_HOME", saved); }
};

// The target text is stored as given and need not exist. A relative one is resolved from the
// link's own folder: "../elsewhere/missing.txt" in chosen/ points beside chosen/.
bool plantLink(const QString &at, const QByteArray &pointsTo)
{
    return ::symlink(pointsTo.constData(), QFile::encodeName(at).constData()) == 0;
}

// A second run's lock on its lock file, as that run holds it: its own open, so it conflicts with
// any other, this process's included.
struct HeldLock {
    // Stays -1 when the file cannot be opened or its lock is already taken, so a test must check
    // it before relying on the lock.
    int fd = -1;
    explicit HeldLock(const QString &path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_NB makes a lock held elsewhere fail at once instead of hanging the test.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~HeldLock()
    {
        // Closing the descriptor gives up the lock; the lock file itself stays on disk.
        if (fd >= 0)
            ::close(fd);
    }
};

// A small vfat image mounted for the test, as a USB stick would be: names that differ only in case
// are one file. Mounting needs root, a kernel with vfat and mkfs.fat; `why` says which is missing.
struct VfatFolder {
    // Holds both the image and the mount point. Members are destroyed after the destructor's body,
    // so the image is unmounted before this folder is deleted.
    QTemporaryDir dir;
    QString mountPoint;
    QString why;
    bool mounted = false;

    // Each early return leaves `mounted` false and `why` filled, and the test turns that into a
    // skip. The order matters: the image must have its size before it is formatted, and be
    // formatted before it is mounted.
    VfatFolder()
    {
        if (::getuid() != 0) {
            why = QStringLiteral("mounting a vfat image needs root");
            return;
        }
        const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
        QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.fat"));
        // The sbin folders are often not on PATH, so they are searched when the first lookup finds
        // nothing.
        if (mkfs.isEmpty())
            mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.fat"), sbin);
        if (mkfs.isEmpty()) {
            why = QStringLiteral("no mkfs.fat here (dosfstools)");
            return;
        }
        const QString image = dir.filePath(QStringLiteral("stick.img"));
        QFile img(image);
        // 8 << 20 makes an image of 8 MiB, which is 8388608 bytes.
        if (!img.open(QIODevice::WriteOnly) || !img.resize(8 << 20)) {
            why = QStringLiteral("no room for the image");
            return;
        }
        img.close();
        mountPoint = dir.filePath(QStringLiteral("stick"));
        QDir().mkpath(mountPoint);
        if (const QString failed = run(mkfs, {image}); !failed.isEmpty()) {
            why = QStringLiteral("mkfs.fat failed: ") + failed;
            return;
        }
        // The loop option lets a plain file be mounted as if it were a block device.
        const QString failed = run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("vfat"),
                                                             QStringLiteral("-o"), QStringLiteral("loop"), image, mountPoint});
        mounted = failed.isEmpty();
        if (!mounted)
            why = QStringLiteral("the vfat image cannot be mounted here: ") + failed;
    }
    ~VfatFolder()
    {
        if (mounted)
            run(QStringLiteral("umount"), {mountPoint});
    }
    // What went wrong, or nothing.
    static QString run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        // A program that does not start, runs past 30 seconds, crashes or exits with a nonzero
        // code counts as failed. errorString() gives some text even when the program printed
        // nothing, so a failure is not mistaken for the empty string that means success.
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QString::fromLocal8Bit(p.readAllStandardError()).trimmed() + p.errorString();
        return QString();
    }
};

} // namespace

// QTest calls the private slots itself: initTestCase once first, cleanup after each test function
// and data row, cleanupTestCase once last. A slot ending in _data fills the table for the test of
// the same name.
class TransfersTest : public QObject {
    Q_OBJECT

    // A private temporary folder and cache, so the leftover checks see only this test's files.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Also the parent of the target folders in tests that need cache and target on one file
    // system.
    std::unique_ptr<QTemporaryDir> m_home;
    // The values from before the test, put back at the end.
    QByteArray m_oldTmp;
    QByteArray m_oldCache;

    // Builds the expected path by hand instead of asking the code under test, so a cache placed
    // elsewhere shows up as a failure.
    QString cacheDir() const { return m_home->filePath(QStringLiteral("cache/clientes-tezo")); }

private slots:
    void initTestCase()
    {
        // Both folders are made before TMPDIR changes, so they lie in the system's usual temporary
        // place.
        m_tmp = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid() && m_home->isValid());
        m_oldTmp = qgetenv("TMPDIR");
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("TMPDIR", m_tmp->path().toLocal8Bit());
        qputenv("XDG_CACHE_HOME", m_home->filePath(QStringLiteral("cache")).toLocal8Bit());
        // Proves that Qt took up the new TMPDIR; without that the leftover checks would look in
        // the wrong folder. Canonical paths are compared because the temporary path may run
        // through a symbolic link.
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_tmp->path()).canonicalPath());
    }
    void cleanupTestCase()
    {
        qputenv("TMPDIR", m_oldTmp);
        qputenv("XDG_CACHE_HOME", m_oldCache);
    }
    // Adds a check to each test: no download may remain in the cache or in the temporary folder.
    // Tests that point the cache elsewhere have to check that place themselves.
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
        // The held dialog stops the download between fetching and placing, the one moment when its
        // file can be seen waiting in the cache.
        dialogs.held = true;
        auto saving = outcome(downloadToFolder(client, dialogs, "fichas/a/pdf", kToken, "a.pdf"));
        QTRY_COMPARE(dialogs.folderDialogsOpened, 1);
        // Has to be read before the dialog is released, since the file leaves the cache once the
        // folder is known.
        const QStringList waiting = downloadsIn(cacheDir());
        dialogs.held = false;
        QCOMPARE(waiting.size(), 1);
        // In this run's own folder, beside which its lock lies.
        const QString runFolder = waiting.first().section(QLatin1Char('/'), 0, 0);
        // The entry is a path relative to the cache, such as tezo-run-X/tezo-download-Y. Section 0
        // is the run's folder and the rest is the file in it.
        QVERIFY2(runFolder.startsWith(QStringLiteral("tezo-run-")) && waiting.first().section(QLatin1Char('/'), 1).startsWith(QStringLiteral("tezo-download-")),
                 qPrintable(waiting.first()));
        QVERIFY(QFileInfo(cacheDir() + QLatin1Char('/') + runFolder + QStringLiteral(".lock")).isFile());
        const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const auto userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
        // Qt reports the current user's rights as separate bits beside the owner's. With those
        // masked out, a folder of mode 0700 equals ownerOnly exactly, and a single group or other
        // bit breaks the match.
        QCOMPARE(QFileInfo(cacheDir()).permissions() & ~userBits, ownerOnly);
        QCOMPARE(QFileInfo(cacheDir() + QLatin1Char('/') + runFolder).permissions() & ~userBits, ownerOnly);
        QCOMPARE(downloadsIn(QDir::tempPath()), QStringList());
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
        // Made under m_home, where the cache also lies, so a rename between the two is possible.
        QTemporaryDir folder(m_home->filePath(QStringLiteral("carpeta-XXXXXX")));
        // An old file is in the way, so the rename has to replace and not merely create.
        QVERIFY(writeFile(folder.filePath("f.bin"), "OLD"));
        FakeDialogs dialogs;
        dialogs.folderAnswers = {folder.path()};
        const qint64 before = bytesWrittenToDisk();
        QCOMPARE(runToEnd(downloadToFolder(client, dialogs, "f", kToken, "f.bin")), true);
        const qint64 written = bytesWrittenToDisk() - before;
        // A file system in memory adds nothing to the counter, so there is no number to judge. The
        // download itself has already been checked by then.
        if (before < 0 || written <= 0)
            QSKIP("this system does not count the bytes a process writes to disk");
        // The body is 16777220 bytes, so the bound is 17616081. The 5 percent leaves room for
        // small extra writes, while a second copy would bring about 33.5 million.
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
        // A copy happens only between two devices. If both folders were on one, the test would
        // pass by rename and prove nothing about copying.
        if (!otherCache.isValid() || deviceOf(otherCache.path()) == deviceOf(m_home->path()))
            QSKIP("no second file system (/dev/shm) to hold the cache");
        const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", otherCache.path().toLocal8Bit());
        // Destroyed before otherCache, which is declared earlier, so the variable stops naming
        // that folder before it is deleted, also when a check returns early.
        struct Restore {
            QByteArray value;
            ~Restore() { qputenv("XDG_CACHE_HOME", value); }
        } restore{oldCache};

        const QByteArray body = payload(2 << 20);
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(body));
        PortalClient client(portal.baseUrl());
        QTemporaryDir folder(m_home->filePath(QStringLiteral("carpeta-XXXXXX")));
        // The old file has 1048576 bytes and the new one 2097156. The sizes differ, so the listing
        // further down tells which of them is there.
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
            // The limit is 524288 bytes, so the copy breaks off about a quarter of the way
            // through. Set before the download reached the dialog, it would have stopped the write
            // into the cache instead.
            full.emplace(512 << 10);
            QVERIFY(full->set);
        }
        dialogs.held = false;
        const QString got = runToEnd(std::move(saving));
        // Lifted before the checks, because it covers each file this process writes, a test log
        // included.
        full.reset();

        QCOMPARE(got, diskFills ? QStringLiteral("plain failure") : QStringLiteral("true"));
        QVERIFY(readFile(folder.filePath("f.bin")) == (diskFills ? old : body));
        // The single entry shows both the surviving file's size and that no partial copy lies
        // beside it: f.bin:1048576 when the disk fills, f.bin:2097156 when it does not.
        QCOMPARE(tree(folder.path()), QStringList{QStringLiteral("f.bin:%1").arg(diskFills ? old.size() : body.size())});
        // cleanup() looks only at the class-wide cache, so this one is checked here.
        QCOMPARE(downloadsIn(otherCache.filePath("clientes-tezo")), QStringList());
    }

    // What a run that ended without cleaning up left in the cache goes at the next start. A run
    // still going keeps its files whatever its process id: here every file carries this process's
    // own id, as two runs in two sandboxes would. Anything not a run's stays.
    void leftoversOfEndedRunsAreRemoved()
    {
        QTemporaryDir home;
        const CacheAt cacheAt(home.path());
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes("PDF"));
        PortalClient client(portal.baseUrl());
        QTemporaryDir folder;
        FakeDialogs dialogs;
        dialogs.folderAnswers = {folder.path()};
        dialogs.held = true;
        // Started before anything is planted, so this run's own folder and lock exist beside the
        // others during the removal.
        auto saving = outcome(downloadToFolder(client, dialogs, "f", kToken, "a.pdf"));
        QTRY_COMPARE(dialogs.folderDialogsOpened, 1);
        const QString root = downloadCacheRoot();
        QCOMPARE(root, home.filePath("clientes-tezo"));
        const QStringList ours = downloadsIn(root);
        QCOMPARE(ours.size(), 1);

        const QString pid = QString::number(QCoreApplication::applicationPid());
        // Plants a run's folder with a download and a nested file, so removing it has to go into
        // subfolders. It makes no lock: what each caller does about the lock is what sets the
        // cases apart.
        const auto plantRun = [&](const QString &id) {
            QDir(root).mkpath(QStringLiteral("tezo-run-%1/sub").arg(id));
            return writeFile(QStringLiteral("%1/tezo-run-%2/tezo-download-%3-x1").arg(root, id, pid), "x")
                   && writeFile(QStringLiteral("%1/tezo-run-%2/sub/y").arg(root, id), "y");
        };
        QVERIFY(plantRun("vivo"));
        // Opening creates the lock file, and the lock must be held until the removal is over. This
        // is the run that is still going.
        const HeldLock otherRun(root + "/tezo-run-vivo.lock");
        QVERIFY(otherRun.fd >= 0);
        QVERIFY(plantRun("acabado"));
        // A lock file that nobody holds marks an ended run, so folder and lock must both go.
        QVERIFY(writeFile(root + "/tezo-run-acabado.lock", ""));
        // A lock file without a folder goes as well.
        QVERIFY(writeFile(root + "/tezo-run-sincarpeta.lock", ""));
        // A folder without a lock file gives no proof that its run has ended, so it is expected to
        // stay.
        QVERIFY(plantRun("sincandado"));
        // Files directly in the cache are not a run's, even when the name looks like a download
        // with this process's id.
        const QStringList notOurs{QStringLiteral("tezo-download-%1-aB3xYz").arg(pid), QStringLiteral("ficha.pdf")};
        for (const QString &name : notOurs)
            QVERIFY(writeFile(root + QLatin1Char('/') + name, "x"));

        removeDownloadLeftovers(root);

        QStringList kept = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // Seven entries stay: the live run and its lock, the folder without a lock, this run's
        // folder and its lock, and the two foreign files. Both acabado entries and the sincarpeta
        // lock are gone.
        QStringList expected = QStringList{"tezo-run-vivo", "tezo-run-vivo.lock", "tezo-run-sincandado",
                                           ours.first().section(QLatin1Char('/'), 0, 0),
                                           ours.first().section(QLatin1Char('/'), 0, 0) + ".lock"}
                               + notOurs;
        expected.sort();
        QCOMPARE(kept, expected);
        QCOMPARE(downloadsIn(root + "/tezo-run-vivo"), QStringList{"tezo-download-" + pid + "-x1"});
        // This run's own download was in flight all along, and still reaches its folder.
        dialogs.held = false;
        QCOMPARE(runToEnd(std::move(saving)), QStringLiteral("true"));
        QCOMPARE(readFile(folder.filePath("a.pdf")), QByteArray("PDF"));
        QCOMPARE(downloadsIn(root + QLatin1Char('/') + ours.first().section(QLatin1Char('/'), 0, 0)), QStringList());

        // The lock is not handed to programs the client starts (the desktop's opener outlives it).
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        // Descriptors marked close-on-exec vanish when the new program begins, so the list must
        // not be read before that.
        QVERIFY(child.waitForStarted());
        // Each entry is a link to an open file. QDir::System is needed to list those leading to
        // pipes or sockets, which are not ordinary files.
        const QStringList childFds = QDir(QStringLiteral("/proc/%1/fd").arg(child.processId())).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        QStringList childFiles;
        for (const QString &fd : childFds)
            childFiles << QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(child.processId()).arg(fd));
        // Ended before the checks, so a failing one does not leave the program running.
        child.kill();
        child.waitForFinished();
        // An empty list would let the next check pass without having looked at anything.
        QVERIFY(!childFds.isEmpty());
        QVERIFY2(!childFiles.join('\n').contains(".lock"), qPrintable(childFiles.join(", ")));
    }

    // A link planted at the target name, to a file outside the folder or to nothing: every way of
    // saving replaces the link itself, as rename does, and nothing outside the folder is touched;
    // with the cache on the folder's file system (rename) and on another one (a copy beside it).
    void aLinkAtTheNameIsReplacedNotFollowed_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("otherFileSystem");
        QTest::addColumn<bool>("dangling");
        // Three ways, two cache places and two kinds of link make 12 rows.
        for (const char *way : {"download", "batch", "viewer"})
            for (bool other : {false, true})
                for (bool dangling : {false, true})
                    QTest::addRow("%s, %s, %s", way, other ? "cache on another file system" : "one file system",
                                  dangling ? "dangling link" : "link to a file outside")
                        << QString::fromLatin1(way) << other << dangling;
    }
    void aLinkAtTheNameIsReplacedNotFollowed()
    {
        QFETCH(QString, way);
        QFETCH(bool, otherFileSystem);
        QFETCH(bool, dangling);
        QTemporaryDir otherCache(QStringLiteral("/dev/shm/tezo-cache-XXXXXX"));
        // Stays empty for the rows on one file system, which then use the class-wide cache.
        std::optional<CacheAt> cacheAt;
        if (otherFileSystem) {
            if (!otherCache.isValid() || deviceOf(otherCache.path()) == deviceOf(m_home->path()))
                QSKIP("no second file system (/dev/shm) to hold the cache");
            cacheAt.emplace(otherCache.path());
        }
        const QByteArray body = payload(300000);
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(body));
        QTemporaryDir parent(m_home->filePath(QStringLiteral("carpeta-XXXXXX")));
        QVERIFY(QDir(parent.path()).mkpath("chosen") && QDir(parent.path()).mkpath("elsewhere"));
        QVERIFY(writeFile(parent.filePath("elsewhere/notes.txt"), "NOTES"));
        const QString target = parent.filePath("chosen/TZ-100.pdf");
        QVERIFY(plantLink(target, dangling ? "../elsewhere/missing.txt" : "../elsewhere/notes.txt"));
        // Shared because the viewer repository takes a shared pointer; the other two ways borrow
        // the same object by reference.
        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->folderAnswers = {parent.filePath("chosen")};

        PortalClient client(portal.baseUrl());
        if (way == "download") {
            QCOMPARE(runToEnd(downloadToFolder(client, *dialogs, "f", kToken, "TZ-100.pdf")), true);
        } else if (way == "batch") {
            const BatchOutcome got = runToEnd(downloadAllToFolder(client, *dialogs, kToken, {{"f", "TZ-100.pdf"}}));
            QCOMPARE(got.saved, 1);
            QCOMPARE(got.failed, QStringList());
        } else {
            ViewerRepositoryImpl viewer(portal.baseUrl(), dialogs, nullptr);
            const QString shown = runToEnd(viewer.fetch(kToken, "f"));
            const std::optional<QString> saved = runToEnd(viewer.saveCopy(shown, "TZ-100.pdf", "fichas"));
            // The fetched file is still there after the copy, so it is removed by hand before the
            // leftovers are checked.
            QFile::remove(shown);
            QCOMPARE(saved, std::optional<QString>(target));
        }

        QVERIFY(!QFileInfo(target).isSymLink());
        QVERIFY(readFile(target) == body);
        QCOMPARE(tree(parent.filePath("chosen")), QStringList{QStringLiteral("TZ-100.pdf:%1").arg(body.size())});
        // A followed dangling link would have created missing.txt here, and a followed live one
        // would have changed the 5 bytes of notes.txt.
        QCOMPARE(tree(parent.filePath("elsewhere")), QStringList{"notes.txt:5"});
        QCOMPARE(readFile(parent.filePath("elsewhere/notes.txt")), QByteArray("NOTES"));
        if (otherFileSystem)
            QCOMPARE(downloadsIn(otherCache.filePath("clientes-tezo")), QStringList());
    }

    // The copy across file systems, on its own: a folder at the name is not replaced.
    void aCopyDoesNotReplaceAFolder()
    {
        QTemporaryDir parent;
        QVERIFY(QDir(parent.path()).mkpath("chosen/a.pdf"));
        QVERIFY(writeFile(parent.filePath("source"), "NEW"));
        QVERIFY_THROWS_EXCEPTION(PlainFailure, copyInto(parent.filePath("source"), parent.filePath("chosen/a.pdf")));
        QVERIFY(QFileInfo(parent.filePath("chosen/a.pdf")).isDir());
        // Hidden entries are listed too, so a temporary copy left under a dotted name would be
        // noticed.
        QCOMPARE(QDir(parent.filePath("chosen")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"a.pdf"});
    }

    // Two names of one batch that the folder takes for one file: the one placed first stays, the
    // other is not written over it and is listed as failed with the reason. A file that was there
    // before the batch is replaced as usual.
    void namesThatMeetInTheFolderDoNotOverwriteEachOther_data()
    {
        QTest::addColumn<bool>("vfat");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("oldFile");
        // The first two rows need no special file system; the vfat rows are skipped where such an
        // image cannot be mounted.
        QTest::newRow("the same name twice") << false << QStringList{"TZ-100.pdf", "TZ-100.pdf"} << false;
        QTest::newRow("the same name twice, over an old file") << false << QStringList{"TZ-100.pdf", "TZ-100.pdf"} << true;
        QTest::newRow("names differing in case, case-insensitive folder")
            << true << QStringList{"TZ-100.pdf", "tz-100.pdf"} << false;
        QTest::newRow("names differing in case, over an old file, case-insensitive folder")
            << true << QStringList{"TZ-100.pdf", "tz-100.pdf"} << true;
    }
    void namesThatMeetInTheFolderDoNotOverwriteEachOther()
    {
        QFETCH(bool, vfat);
        QFETCH(QStringList, names);
        QFETCH(bool, oldFile);
        // Declared first and so destroyed last, after the batch and the client that work in the
        // folder. The mount is attempted only for the vfat rows.
        std::optional<VfatFolder> stick;
        QTemporaryDir plain;
        QString folder = plain.path();
        if (vfat) {
            stick.emplace();
            if (!stick->mounted)
                QSKIP(qPrintable(stick->why));
            folder = stick->mountPoint;
        }
        if (oldFile)
            QVERIFY(writeFile(folder + "/" + names[0], "OLD"));
        // The second answer waits until the first file is in the folder, so which one is first is known.
        FakePortal portal;
        portal.on("GET", "/uno", FakeAnswer::bytes("UNO"));
        FakeAnswer later = FakeAnswer::bytes("DOS");
        // Without this the two answers could arrive in either order, and the surviving content
        // would differ from run to run.
        later.heldUntil = "second";
        portal.on("GET", "/dos", later);
        PortalClient client(portal.baseUrl());
        FakeDialogs dialogs;
        dialogs.folderAnswers = {folder};
        std::optional<BatchOutcome> got;
        QCoro::Task<> batch = batchInto(&got, downloadAllToFolder(client, dialogs, kToken, {{"/uno", names[0]}, {"/dos", names[1]}}));
        QTRY_COMPARE(QDir(folder).entryList({"*.pdf"}, QDir::Files).size(), 1);
        // With an old file in place the count above is already 1 before the batch starts, so only
        // the content tells that the first download has landed.
        QTRY_COMPARE(readFile(folder + "/" + names[0]), QByteArray("UNO"));
        portal.release("second");
        QTRY_VERIFY(got.has_value());

        QCOMPARE(got->saved, 1);
        // The failed entry carries the second name as the batch was given it, even where the
        // folder treats it as the first.
        QCOMPARE(got->failed, QStringList{nameTakenEntry(names[1])});
        QCOMPARE(got->failed.first(), names[1] + " (ya existe otro archivo con ese nombre en la carpeta)");
        // Both listings must agree, so no file without the .pdf ending, such as a temporary one,
        // is left.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QDir(folder).entryList({"*.pdf"}, QDir::Files));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(readFile(folder + "/" + names[0]), QByteArray("UNO"));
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
        // The status line arrives in full and says 200, but the body breaks off, so the failure
        // must come from the transfer and not from the status.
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
        // An answer is ready although none should be asked for, so a dialog opened by mistake
        // would lead to a file that the last check sees.
        dialogs.folderAnswers = {folder.path()};
        try {
            runToEnd(downloadToFolder(client, dialogs, "fichas/a/pdf", kToken, "a.pdf"));
            QFAIL("the download succeeded");
        } catch (const HttpFailure &f) {
            QCOMPARE(int(f.kind()), kind);
            // Only the rows for 500 and 404 have a status to compare; the other two are told apart
            // by their kind.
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
        // An empty answer stands for a person closing the dialog. That is an ordinary ending
        // reported as false, not a failure that throws.
        dialogs.folderAnswers = {std::nullopt};
        QCOMPARE(runToEnd(downloadToFolder(client, dialogs, "fichas/a/pdf", kToken, "a.pdf")), false);
        QCOMPARE(dialogs.folderDialogsOpened, 1);
        QCOMPARE(tree(folder.path()), QStringList());
    }

    void downloadWritesTheExactBytes_data()
    {
        QTest::addColumn<QByteArray>("old");
        // An empty value means that no file is there beforehand.
        QTest::newRow("new file") << QByteArray();
        // At 3145728 bytes it is longer than the 2097279 of the new one, so writing over it
        // without cutting it off would leave a tail of old bytes.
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
        // The name has a blank and a letter outside ASCII, so it must come through the file name
        // encoding unchanged.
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
        // A backslash is an ordinary character in Linux file names, yet the name is expected to be
        // refused like the others.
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
        // With a/ in place the name "a/b" could really be written, and "../x" would land in the
        // parent. Listing the parent covers both.
        QVERIFY(QDir(parent.path()).mkpath("chosen/a"));
        const QStringList before = tree(parent.path());
        FakeDialogs dialogs;
        dialogs.folderAnswers = {parent.filePath("chosen")};
        // A refused name gives false, the same result as a cancelled dialog, and does not throw.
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
        // The chosen folder does not exist, so the download succeeds and the placing fails. This
        // has to throw, since false would read as a cancel.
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
        // Gives a request sent by mistake time to arrive; counting at once could miss it.
        QTest::qWait(50);
        QCOMPARE(portal.count(), 0);
    }

    void zipResultFollowsTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("200") << 200 << "true";
        // Only 200 counts as accepted. Other 2xx answers give false without throwing, while 401
        // and 500 throw with their status.
        QTest::newRow("201") << 201 << "false";
        QTest::newRow("204") << 204 << "false";
        QTest::newRow("401") << 401 << "HttpFailure 401";
        QTest::newRow("500") << 500 << "HttpFailure 500";
    }
    void zipResultFollowsTheStatus()
    {
        QFETCH(int, status);
        // Within this function the name hides the helper outcome(), so the exception is turned
        // into text in the catch below.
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
        // The folder's name also contains ".zip", so a file name cut from the path at the wrong
        // place would show up in the part's name.
        QVERIFY(QDir(dir.path()).mkpath("sub.zip.d"));
        const QString path = dir.filePath("sub.zip.d/" + fileName);
        const QByteArray bytes = payload(300000);
        QVERIFY(writeFile(path, bytes));
        FakeDialogs dialogs;
        dialogs.fileAnswers = {path};
        // The path is given without a leading slash, and the request below is expected to carry
        // one.
        QCOMPARE(runToEnd(chooseAndSendZip(client, dialogs, "carga/fichas", kToken)), true);

        QCOMPARE(portal.count(), 1);
        const FakeRequest r = portal.last();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawTarget, QByteArray("/carga/fichas"));
        QCOMPARE(r.header("authorization"), QByteArray("Bearer tok"));
        QCOMPARE(r.parts.size(), 1);
        QCOMPARE(r.parts[0].name, QByteArray("files"));
        // Only the last part of the path is sent, as UTF-8, so accents and blanks must arrive
        // unescaped and no folder name travels along.
        QCOMPARE(r.parts[0].fileName, fileName.toUtf8());
        QCOMPARE(r.parts[0].contentType, QByteArray("application/octet-stream"));
        // Compared with QVERIFY because a mismatch would otherwise print parts of 300004 bytes of
        // binary data.
        QVERIFY(r.parts[0].data == bytes);
    }

    void unreadableZipSendsNothing()
    {
        FakePortal portal;
        PortalClient client(portal.baseUrl());
        QTemporaryDir dir;
        FakeDialogs dialogs;
        // A file was chosen but is not there, so this must throw, unlike the cancelled dialog,
        // which gives false.
        dialogs.fileAnswers = {dir.filePath("gone.zip")};
        QVERIFY_THROWS_EXCEPTION(PlainFailure, runToEnd(chooseAndSendZip(client, dialogs, "carga/fichas", kToken)));
        QTest::qWait(50);
        QCOMPARE(portal.count(), 0);
    }
};

// Starts an application without a display, which is enough because the dialogs are fakes; the
// coroutines still get the event loop they wait on.
QTEST_GUILESS_MAIN(TransfersTest)
#include "transfers_test.moc"
