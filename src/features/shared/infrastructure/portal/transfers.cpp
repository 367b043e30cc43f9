#include "transfers.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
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

// Replaces the target whole or not at all.
static void moveInto(const QString &tempPath, const QString &target)
{
    if (renameOver(tempPath, target))
        return;
    QFile in(tempPath);
    if (!in.open(QIODevice::ReadOnly))
        throw PlainFailure("the downloaded file cannot be read back");
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw PlainFailure("the file cannot be created in the chosen folder");
    QByteArray chunk;
    while (!(chunk = in.read(PortalClient::kDownloadBufferBytes)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            throw PlainFailure("the file could not be written");
        }
    }
    if (!out.commit())
        throw PlainFailure("the file could not be written");
}

QCoro::Task<bool> downloadToFolder(PortalClient &client, FileDialogs &dialogs, QString path, QString token,
                                   QString fileName)
{
    const QString temp = co_await client.downloadToTempFile(path, token, QDir::tempPath());
    struct Cleanup {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{temp};

    const auto folder = co_await dialogs.chooseFolder();
    if (!folder || !isPlainFileName(fileName))
        co_return false;
    moveInto(temp, *folder + QLatin1Char('/') + fileName);
    co_return true;
}

QCoro::Task<bool> chooseAndSendZip(PortalClient &client, FileDialogs &dialogs, QString path, QString token)
{
    const auto file = co_await dialogs.chooseZipFile();
    if (!file)
        co_return false;
    const PortalAnswer answer = co_await client.uploadFile(path, token, QStringLiteral("files"), *file);
    co_return answer.status == 200;
}
