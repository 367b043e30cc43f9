#pragma once

#include "features/carga/domain/datasources/carga_datasource.h"
#include "features/shared/infrastructure/dialogs/file_dialogs.h"
#include "features/shared/infrastructure/portal/portal_client.h"

#include <memory>

namespace carga {

class CargaDatasourceImpl : public CargaDatasource {
public:
    CargaDatasourceImpl(QString portalBaseUrl, std::shared_ptr<FileDialogs> dialogs)
        : m_client(std::move(portalBaseUrl)), m_dialogs(std::move(dialogs))
    {
    }
    QCoro::Task<bool> cargaFichas(QString token) override;
    QCoro::Task<bool> cargaImagenes(QString token) override;
    QCoro::Task<bool> cargaFlyers(QString token) override;
    QCoro::Task<bool> cargaFichasZip(QString token, QString filePath) override;
    QCoro::Task<bool> cargaImagenesZip(QString token, QString filePath) override;
    QCoro::Task<bool> cargaFlyersZip(QString token, QString filePath) override;

    void watchTransfers(TransferMonitor *monitor) { m_client.setMonitor(monitor); }
    QCoro::Task<QList<Flyer>> getFlyers(QString token) override;
    QCoro::Task<bool> deleteFlyer(QString token, QString name) override;

private:
    PortalClient m_client;
    std::shared_ptr<FileDialogs> m_dialogs;
};

} // namespace carga
