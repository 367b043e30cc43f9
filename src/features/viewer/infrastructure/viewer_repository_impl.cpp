/*
 * Fetches go through the portal client into the cache folder; a save asks for a folder, then
 * copies the file already on disk, so nothing is downloaded twice.
 */
#include "viewer_repository_impl.h"

#include "features/shared/infrastructure/portal/transfers.h"

QCoro::Task<QString> ViewerRepositoryImpl::fetch(QString token, QString path)
{
    co_return co_await m_client.downloadToTempFile(std::move(path), std::move(token), downloadCacheDir());
}

QCoro::Task<std::optional<QString>> ViewerRepositoryImpl::saveCopy(QString localPath, QString fileName, QString folderKind)
{
    // A local, not a temporary of the co_await: GCC 12 destroys such a temporary twice.
    const FolderMemory memory{m_folders.get(), folderKind};
    const std::optional<QString> folder = co_await chooseRememberedFolder(*m_dialogs, memory);
    // Checked before the join below, so a name that carries a path of its own writes nothing.
    if (!folder || !isPlainFileName(fileName))
        co_return std::nullopt;
    const QString target = *folder + QLatin1Char('/') + fileName;
    copyInto(localPath, target);
    co_return target;
}
