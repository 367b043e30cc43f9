/*
 * Joins the portal client to the folder dialogs and their memory; both calls are coroutines that
 * use these members, so the object has to outlive a call still waiting.
 */
#pragma once

#include "features/shared/infrastructure/dialogs/file_dialogs.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/viewer/domain/viewer_repository.h"

#include <memory>

// Small enough to need no datasource of its own: the portal's one download call and a copy.
class ViewerRepositoryImpl : public ViewerRepository {
public:
    ViewerRepositoryImpl(QString portalBaseUrl, std::shared_ptr<FileDialogs> dialogs,
                         std::shared_ptr<KeyValueStorageService> folders)
        : m_client(std::move(portalBaseUrl)), m_dialogs(std::move(dialogs)), m_folders(std::move(folders))
    {
    }

    // Set after construction, because the monitor belongs to the notifier, which is itself built
    // with this repository.
    void watchTransfers(TransferMonitor *monitor) { m_client.setMonitor(monitor); }

    QCoro::Task<QString> fetch(QString token, QString path) override;
    QCoro::Task<std::optional<QString>> saveCopy(QString localPath, QString fileName, QString folderKind) override;

private:
    PortalClient m_client;
    std::shared_ptr<FileDialogs> m_dialogs;
    // saveCopy lends this as a bare pointer while the folder dialog is open.
    std::shared_ptr<KeyValueStorageService> m_folders;
};
