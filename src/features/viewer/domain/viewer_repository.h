#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// What the viewer needs of the portal and of the disk.
class ViewerRepository {
public:
    virtual ~ViewerRepository() = default;

    // Fetches a document into the cache folder and names the file there; the caller removes it.
    // Request failures and a stop pass through.
    virtual QCoro::Task<QString> fetch(QString token, QString path) = 0;
    // Asks for a folder (the one last chosen for `folderKind` first) and copies the file there as
    // `fileName`, whole or not at all. The file saved, or nothing when the dialog is closed or the
    // name would leave the folder; a failed write raises.
    virtual QCoro::Task<std::optional<QString>> saveCopy(QString localPath, QString fileName, QString folderKind) = 0;
};
