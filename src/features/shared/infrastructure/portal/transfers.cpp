#include "transfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>
#include <sys/stat.h>

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// The permissions a new file gets here, as if created by open().
static QFile::Permissions newFilePermissions()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;
    QFile::Permissions p;
    if (mode & S_IRUSR) p |= QFile::ReadOwner | QFile::ReadUser;
    if (mode & S_IWUSR) p |= QFile::WriteOwner | QFile::WriteUser;
    if (mode & S_IRGRP) p |= QFile::ReadGroup;
    if (mode & S_IWGRP) p |= QFile::WriteGroup;
    if (mode & S_IROTH) p |= QFile::ReadOther;
    if (mode & S_IWOTH) p |= QFile::WriteOther;
    return p;
}

// On one file system a rename replaces the target atomically and writes nothing again.
static bool renameOver(const QString &tempPath, const QString &target)
{
    const QFileInfo existing(target);
    if (existing.exists() && !existing.isFile())
        return false;
    QFile::setPermissions(tempPath, existing.exists() ? existing.permissions() : newFilePermissions());
    return ::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(target).constData()) == 0;
}

void copyInto(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw PlainFailure("the downloaded file cannot be read back");
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw PlainFailure("the file cannot be created in the chosen folder");
    qint64 copied = 0;
    QByteArray chunk;
    while (!(chunk = in.read(PortalClient::kDownloadBufferBytes)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            throw PlainFailure("the file could not be written");
        }
        copied += chunk.size();
    }
    if (in.error() != QFileDevice::NoError || copied != in.size() || !out.flush() || out.size() != copied) {
        out.cancelWriting();
        throw PlainFailure("the copy is not whole");
    }
    if (!out.commit())
        throw PlainFailure("the file could not be written");
}

// Replaces the target whole or not at all; on one file system nothing is written again.
static void moveInto(const QString &tempPath, const QString &target)
{
    if (!renameOver(tempPath, target))
        copyInto(tempPath, target);
}

QString downloadCacheDir()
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

void removeDownloadLeftovers(const QString &dir)
{
    static const QString prefix = QStringLiteral("tezo-download-");
    const QStringList names = QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        bool ok = false;
        const qint64 pid = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        // Our own id at start, or a process that is gone: nothing of this run waits for it.
        const bool gone = pid == QCoreApplication::applicationPid() || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
        if (gone)
            QFile::remove(dir + QLatin1Char('/') + name);
    }
}

QString FolderMemory::startFolder() const
{
    if (store) {
        const QString last = store->getValue<QString>(QStringLiteral("carpeta_") + kind).value_or(QString());
        if (!last.isEmpty() && QFileInfo(last).isDir())
            return last;
    }
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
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

QCoro::Task<> saveIntoFolder(PortalClient &client, QString path, QString token, QString folder, QString fileName)
{
    if (!isPlainFileName(fileName))
        throw PlainFailure("the file name would leave the folder");
    const QString temp = co_await client.downloadToTempFile(path, token, downloadCacheDir());
    const RemoveFile cleanup{temp};
    moveInto(temp, folder + QLatin1Char('/') + fileName);
}

namespace {

struct Batch {
    enum class Fate { NotTried, Saved, Failed, Cancelled };
    QList<FileToSave> files;
    QList<Fate> fates;
    qsizetype next = 0;
    QPointer<TransferMonitor> monitor;
    quint64 cancelSerial = 0;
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
            co_await saveIntoFolder(client, file.path, token, folder, file.fileName);
            batch.fates[i] = Batch::Fate::Saved;
        } catch (const TransferCancelled &) {
            batch.fates[i] = Batch::Fate::Cancelled;
            batch.halted = true;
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
