#include "transfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

namespace {

// What stands at a name, the name itself: a link is not followed.
std::optional<struct stat> entryAt(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

using FileId = std::pair<dev_t, ino_t>;

// A save replaces a file or a link; a folder, a device or a pipe at the name is not ours to replace.
void requireReplaceable(const std::optional<struct stat> &existing)
{
    if (existing && !S_ISREG(existing->st_mode) && !S_ISLNK(existing->st_mode))
        throw PlainFailure("something other than a file stands at the name in the chosen folder");
}

// The mode the saved file gets: the replaced file's, else what open() would give a new one.
// A link's target is not looked at.
mode_t modeFor(const std::optional<struct stat> &existing)
{
    if (existing && S_ISREG(existing->st_mode))
        return existing->st_mode & 0777;
    static const mode_t fresh = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return fresh;
}

bool renameOnto(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString randomId()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString id;
    for (int i = 0; i < 10; ++i)
        id += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return id;
}

// A file of our own in the target's folder, removed unless it took the target's place.
struct BesideFile {
    QString path;
    int fd = -1;
    mutable bool placed = false;
    ~BesideFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!placed && !path.isEmpty())
            ::unlink(QFile::encodeName(path).constData());
    }
};

BesideFile createBeside(const QString &target)
{
    const QString folder = QFileInfo(target).path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + QStringLiteral("/.tezo-guardando-") + randomId();
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return BesideFile{path, fd};
        if (errno != EEXIST)
            break;
    }
    throw PlainFailure("the file cannot be created in the chosen folder");
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

void copyInto(const QString &source, const QString &target)
{
    const std::optional<struct stat> existing = entryAt(target);
    requireReplaceable(existing);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw PlainFailure("the downloaded file cannot be read back");
    // Created anew (O_EXCL) beside the target, so nothing already there is opened or written through.
    const BesideFile out = createBeside(target);
    qint64 copied = 0;
    QByteArray chunk;
    while (!(chunk = in.read(PortalClient::kDownloadBufferBytes)).isEmpty()) {
        if (!writeAll(out.fd, chunk))
            throw PlainFailure("the file could not be written");
        copied += chunk.size();
    }
    struct stat written {};
    if (in.error() != QFileDevice::NoError || copied != in.size() || ::fstat(out.fd, &written) != 0
        || written.st_size != copied)
        throw PlainFailure("the copy is not whole");
    if (::fsync(out.fd) != 0 || ::fchmod(out.fd, modeFor(existing)) != 0)
        throw PlainFailure("the file could not be written");
    // rename replaces whatever name stands there, a link included, and follows nothing.
    if (!renameOnto(out.path, target))
        throw PlainFailure("the file could not be put in the chosen folder");
    out.placed = true;
}

namespace {

// The files one batch has put in its folder, by identity: a later name that the folder's file
// system resolves to one of them (the same name, or one a case-insensitive folder takes for it)
// would write over it.
using SavedFiles = std::set<FileId>;

struct NameTaken : PlainFailure {
    NameTaken() : PlainFailure("the folder already holds a file of this batch under that name") {}
};

// Replaces the target whole or not at all; on one file system nothing is written again. A link at
// the target name is replaced, never followed.
void moveInto(const QString &tempPath, const QString &target, SavedFiles *saved = nullptr)
{
    const std::optional<struct stat> existing = entryAt(target);
    requireReplaceable(existing);
    // Nothing waits between this look and the rename below, so no other save of the batch comes in between.
    if (saved && existing && saved->count({existing->st_dev, existing->st_ino}))
        throw NameTaken();
    if (::chmod(QFile::encodeName(tempPath).constData(), modeFor(existing)) != 0 || !renameOnto(tempPath, target))
        copyInto(tempPath, target);
    if (saved) {
        if (const std::optional<struct stat> placed = entryAt(target))
            saved->insert({placed->st_dev, placed->st_ino});
    }
}

const QString kRunPrefix = QStringLiteral("tezo-run-");
const QString kLockSuffix = QStringLiteral(".lock");

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The lock file still is the one at its name: a clean-up may have removed it before we locked it.
bool stillAt(int fd, const QString &path)
{
    struct stat held {};
    const std::optional<struct stat> there = entryAt(path);
    return ::fstat(fd, &held) == 0 && there && there->st_dev == held.st_dev && there->st_ino == held.st_ino;
}

// Makes and locks a folder of this run in `root`; the lock's descriptor stays open, so the lock
// lasts as long as the process (not its children: close-on-exec).
std::optional<QString> makeRunFolder(const QString &root)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString id = randomId();
        const QString lock = root + QLatin1Char('/') + kRunPrefix + id + kLockSuffix;
        const int fd = ::open(encoded(lock).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        if (::flock(fd, LOCK_EX) != 0 || !stillAt(fd, lock)) {
            ::close(fd);
            continue;
        }
        const QString folder = root + QLatin1Char('/') + kRunPrefix + id;
        if (::mkdir(encoded(folder).constData(), 0700) != 0) {
            const int why = errno;
            ::unlink(encoded(lock).constData());
            ::close(fd);
            if (why == EEXIST)
                continue;
            return std::nullopt;
        }
        return folder; // fd stays open on purpose
    }
    return std::nullopt;
}

} // namespace

QString downloadCacheRoot()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    const QString dir = base + QStringLiteral("/clientes-tezo");
    // Names of what the user saves, and their contents, are nobody else's business.
    if (!QDir().mkpath(base) || (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST)
        || !QFileInfo(dir).isDir()
        || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QDir::tempPath();
    return dir;
}

QString downloadCacheDir()
{
    // One folder per root: the cache's place can change while the process runs.
    static QHash<QString, QString> folders;
    const QString root = downloadCacheRoot();
    const auto known = folders.constFind(root);
    if (known != folders.constEnd() && QFileInfo(*known).isDir())
        return *known;
    const std::optional<QString> made = makeRunFolder(root);
    if (!made)
        return root;
    folders.insert(root, *made);
    return *made;
}

void removeDownloadLeftovers(const QString &root)
{
    const QStringList locks = QDir(root).entryList({kRunPrefix + QLatin1Char('*') + kLockSuffix},
                                                   QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : locks) {
        const QString lock = root + QLatin1Char('/') + name;
        const int fd = ::open(encoded(lock).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held: a live run's, whatever its process id. Taken: nobody waits for that folder.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillAt(fd, lock)) {
            QDir folder(root + QLatin1Char('/') + name.chopped(kLockSuffix.size()));
            // The folder first, then the lock: a lock without a folder is still cleared next time.
            if (!folder.exists() || folder.removeRecursively())
                ::unlink(encoded(lock).constData());
        }
        ::close(fd);
    }
}

QString FolderMemory::startFolder() const
{
    if (store) {
        const QString last = store->getValue<QString>(QStringLiteral("carpeta_") + kind).value_or(QString());
        if (!last.isEmpty() && QFileInfo(last).isDir())
            return last;
    }
    // A dialog opened in a folder that is not there cannot choose anything.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

void FolderMemory::remember(const QString &folder) const
{
    if (store && !kind.isEmpty())
        store->setKeyValue(QStringLiteral("carpeta_") + kind, folder);
}

QCoro::Task<std::optional<QString>> chooseRememberedFolder(FileDialogs &dialogs, FolderMemory memory)
{
    const std::optional<QString> folder = co_await dialogs.chooseFolder(memory.startFolder());
    if (folder)
        memory.remember(*folder);
    co_return folder;
}

namespace {
struct RemoveFile {
    QString path;
    ~RemoveFile() { QFile::remove(path); }
};
} // namespace

QCoro::Task<bool> downloadToFolder(PortalClient &client, FileDialogs &dialogs, QString path, QString token,
                                   QString fileName, FolderMemory memory)
{
    const QString temp = co_await client.downloadToTempFile(path, token, downloadCacheDir());
    const RemoveFile cleanup{temp};

    const auto folder = co_await chooseRememberedFolder(dialogs, memory);
    if (!folder || !isPlainFileName(fileName))
        co_return false;
    const QString target = *folder + QLatin1Char('/') + fileName;
    moveInto(temp, target);
    if (TransferMonitor *monitor = client.monitor())
        monitor->noteSaved(QDir::cleanPath(target), false);
    co_return true;
}

namespace {

QCoro::Task<> saveInto(PortalClient &client, QString path, QString token, QString folder, QString fileName,
                       SavedFiles *saved)
{
    if (!isPlainFileName(fileName))
        throw PlainFailure("the file name would leave the folder");
    const QString temp = co_await client.downloadToTempFile(path, token, downloadCacheDir());
    const RemoveFile cleanup{temp};
    moveInto(temp, folder + QLatin1Char('/') + fileName, saved);
}

} // namespace

QCoro::Task<> saveIntoFolder(PortalClient &client, QString path, QString token, QString folder, QString fileName)
{
    co_await saveInto(client, std::move(path), std::move(token), std::move(folder), std::move(fileName), nullptr);
}

QString nameTakenEntry(const QString &fileName)
{
    return fileName + QStringLiteral(" (ya existe otro archivo con ese nombre en la carpeta)");
}

namespace {

struct Batch {
    enum class Fate { NotTried, Saved, Failed, NameTaken, Cancelled };
    QList<FileToSave> files;
    QList<Fate> fates;
    qsizetype next = 0;
    QPointer<TransferMonitor> monitor;
    quint64 cancelSerial = 0;
    SavedFiles saved;
    // Whatever cancelled one file (the page's cancel, the end of the session) stops the rest.
    bool halted = false;

    bool stopped() const { return halted || (monitor && monitor->cancelSerial() != cancelSerial); }
};

QCoro::Task<> saveFromQueue(PortalClient &client, QString token, QString folder, Batch &batch)
{
    while (batch.next < batch.files.size() && !batch.stopped()) {
        const qsizetype i = batch.next++;
        const FileToSave file = batch.files.at(i);
        try {
            co_await saveInto(client, file.path, token, folder, file.fileName, &batch.saved);
            batch.fates[i] = Batch::Fate::Saved;
        } catch (const TransferCancelled &) {
            batch.fates[i] = Batch::Fate::Cancelled;
            batch.halted = true;
        } catch (const NameTaken &) {
            batch.fates[i] = Batch::Fate::NameTaken;
        } catch (...) {
            batch.fates[i] = Batch::Fate::Failed;
        }
        if (batch.monitor)
            batch.monitor->fileEnded();
    }
}

} // namespace

QCoro::Task<BatchOutcome> downloadAllToFolder(PortalClient &client, FileDialogs &dialogs, QString token,
                                              QList<FileToSave> files, FolderMemory memory)
{
    BatchOutcome outcome;
    const std::optional<QString> folder = co_await chooseRememberedFolder(dialogs, memory);
    if (!folder)
        co_return outcome;
    outcome.folderChosen = true;

    Batch batch;
    batch.files = std::move(files);
    batch.fates = QList<Batch::Fate>(batch.files.size(), Batch::Fate::NotTried);
    batch.monitor = client.monitor();
    batch.cancelSerial = batch.monitor ? batch.monitor->cancelSerial() : 0;
    if (batch.monitor)
        batch.monitor->beginBatch(int(batch.files.size()));

    std::vector<QCoro::Task<>> workers;
    for (int w = 0; w < kBatchFilesAtOnce && w < batch.files.size(); ++w)
        workers.push_back(saveFromQueue(client, token, *folder, batch));
    for (QCoro::Task<> &worker : workers)
        co_await worker;

    if (batch.monitor)
        batch.monitor->endBatch();
    for (qsizetype i = 0; i < batch.files.size(); ++i) {
        if (batch.fates.at(i) == Batch::Fate::Saved)
            ++outcome.saved;
        else if (batch.fates.at(i) == Batch::Fate::Failed)
            outcome.failed.append(batch.files.at(i).fileName);
        else if (batch.fates.at(i) == Batch::Fate::NameTaken)
            outcome.failed.append(nameTakenEntry(batch.files.at(i).fileName));
    }
    outcome.cancelled = batch.stopped();
    if (batch.monitor && outcome.saved > 0)
        batch.monitor->noteSaved(QDir::cleanPath(*folder), true);
    co_return outcome;
}

QCoro::Task<bool> chooseAndSendZip(PortalClient &client, FileDialogs &dialogs, QString path, QString token)
{
    const auto file = co_await dialogs.chooseZipFile();
    if (!file)
        co_return false;
    co_return co_await sendZip(client, std::move(path), std::move(token), *file);
}

QCoro::Task<bool> sendZip(PortalClient &client, QString path, QString token, QString filePath)
{
    const PortalAnswer answer = co_await client.uploadFile(path, token, QStringLiteral("files"), filePath);
    co_return answer.status == 200;
}
