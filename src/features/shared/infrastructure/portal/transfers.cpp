#include "transfers.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Replaces the target whole or not at all.
static void moveInto(const QString &tempPath, const QString &target)
{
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
