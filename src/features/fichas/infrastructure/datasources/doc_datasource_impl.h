/*
 * Portal-backed document source whose lists and downloads share one client, so a monitor set
 * through watchTransfers applies to that client for both. Downloads also use the dialogs and a
 * folder memory per kind of document. The methods are coroutines that use these members, so the
 * object must outlive the tasks it returns.
 */
#pragma once

#include "features/fichas/domain/datasources/docs_datasource.h"
#include "features/shared/infrastructure/dialogs/file_dialogs.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/shared/infrastructure/portal/portal_client.h"
#include "features/shared/infrastructure/portal/transfers.h"

#include <memory>

class FichaDatasourceImpl : public FichaDatasource {
public:
    FichaDatasourceImpl(QString portalBaseUrl, std::shared_ptr<FileDialogs> dialogs,
                        std::shared_ptr<KeyValueStorageService> folders = nullptr)
        : m_client(std::move(portalBaseUrl)), m_dialogs(std::move(dialogs)), m_folders(std::move(folders))
    {
    }

    /* The monitor is passed on as a raw pointer; this class neither stores nor deletes it. */
    void watchTransfers(TransferMonitor *monitor) { m_client.setMonitor(monitor); }

    QCoro::Task<QList<Ficha>> getFichas(QString token, QString modelo) override;
    QCoro::Task<bool> download(QString token, QString nombre) override;
    QCoro::Task<QList<Imagen>> getImagenes(QString token, QString modelo) override;
    QCoro::Task<bool> downloadImagenes(QString token, QString nombre) override;

    QCoro::Task<QList<Flyer>> getFlyersByPage(QString token, int limit, int offset) override;
    QCoro::Task<bool> downloadFlyers(QString token, QString nombre) override;

    QCoro::Task<QList<Factura>> getFacturas(QString token, QString rfc, QString mes) override;
    QCoro::Task<bool> downloadXml(QString token, QString month, QString day, QString facturaId) override;
    QCoro::Task<bool> downloadPdf(QString token, QString month, QString day, QString facturaId) override;

    QCoro::Task<BatchOutcome> downloadAll(QString token, QStringList nombres) override;
    QCoro::Task<BatchOutcome> downloadImagenesAll(QString token, QStringList nombres) override;
    QCoro::Task<BatchOutcome> downloadFacturas(QString token, QList<FacturaArchivo> archivos) override;

private:
    PortalClient m_client;
    std::shared_ptr<FileDialogs> m_dialogs;
    /* Null when the constructor's default is used; folders() then passes a null pointer on. */
    std::shared_ptr<KeyValueStorageService> m_folders;

    /* Lends a raw pointer, so the result is usable only while m_folders keeps the storage alive. */
    FolderMemory folders(const char *kind) const { return {m_folders.get(), QString::fromLatin1(kind)}; }
};
