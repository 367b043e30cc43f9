#pragma once

#include "portal_client.h"

#include "../dialogs/file_dialogs.h"
#include "../key_value_storage_service.h"
#include "features/shared/domain/batch_outcome.h"

#include <QCoroTask>
#include <QList>
#include <QString>

// A name that stays inside the chosen folder: no separators, no dot names, nothing empty.
bool isPlainFileName(const QString &name);

// Where the folder dialog opens for one kind of document: the folder last chosen for that kind,
// kept in the settings while it exists; else the user's Downloads folder where it exists; else home.
struct FolderMemory {
    KeyValueStorageService *store = nullptr;
    QString kind; // "fichas", "imagenes", "flyers", "facturas"

    QString startFolder() const;
    void remember(const QString &folder) const;
};

// Where downloads wait for their folder: $XDG_CACHE_HOME/clientes-tezo (~/.cache/clientes-tezo),
// created readable by the user only. Off /tmp, which is often small and on another file system.
// The system's temporary folder when that cannot be made.
QString downloadCacheRoot();
// This run's own folder inside the cache root, tezo-run-<id>/, which belongs to the run while it
// holds tezo-run-<id>.lock beside it (flock, kept until the process ends). Process ids do not say
// whose a file is: two runs in two sandboxes, or on two machines sharing a home, may have the
// same one. The root itself when no such folder can be made.
QString downloadCacheDir();
// Removes the folders under `root` of runs that ended without cleaning up: those whose lock no
// live run holds. Anything else there stays.
void removeDownloadLeftovers(const QString &root);

// Copies a file over the target whole or not at all: the copy is written beside the target and
// takes its place by rename only once all of it is known to be there. A link at the target name
// is replaced, never followed, as rename does; a folder there is not. A failure raises; the
// target stays.
void copyInto(const QString &source, const QString &target);

// Opens the folder dialog where the memory says and remembers the choice.
QCoro::Task<std::optional<QString>> chooseRememberedFolder(FileDialogs &dialogs, FolderMemory memory);

// Fetches the whole body, then asks for a folder and saves it there under a plain name.
// False when the dialog is cancelled or the name is not plain; request and write failures pass through.
QCoro::Task<bool> downloadToFolder(PortalClient &client, FileDialogs &dialogs, QString path, QString token,
                                   QString fileName, FolderMemory memory = {});

// Fetches a body and puts it into the folder under a plain name, whole or not at all.
// A name that is not plain, a request or a write that fails: a raised failure, nothing written.
QCoro::Task<> saveIntoFolder(PortalClient &client, QString path, QString token, QString folder, QString fileName);

// One file of a batch: where it is fetched from, and the name it is saved under.
struct FileToSave {
    QString path;
    QString fileName;
};
// How a file of a batch that the folder already holds under a name saved earlier in the batch is
// listed among the failed ones.
QString nameTakenEntry(const QString &fileName);
// At most this many files of a batch travel at once.
constexpr int kBatchFilesAtOnce = 4;

// Asks for one folder, then saves every file into it, a few at a time. One file's failure does not
// stop the others; a cancel on the client's monitor stops what is left. A file whose name lands on
// one this batch already saved (the same name, or one the folder's file system takes for it, as a
// case-insensitive one does) is not written and is listed as failed with the reason. Never raises.
QCoro::Task<BatchOutcome> downloadAllToFolder(PortalClient &client, FileDialogs &dialogs, QString token,
                                              QList<FileToSave> files, FolderMemory memory = {});

// Asks for a zip and uploads it as the one part "files". True only for status 200.
QCoro::Task<bool> chooseAndSendZip(PortalClient &client, FileDialogs &dialogs, QString path, QString token);
// Uploads a zip already chosen (dropped on the page) the same way.
QCoro::Task<bool> sendZip(PortalClient &client, QString path, QString token, QString filePath);
