#pragma once

#include "features/carga/domain/repositories/carga_repository.h"
#include "features/carga/infrastructure/datasources/carga_datasource_impl.h"

#include <memory>

namespace carga {

class CargaRepositoryImpl : public CargaRepository {
public:
    CargaRepositoryImpl(QString portalBaseUrl, std::shared_ptr<FileDialogs> dialogs)
        : m_datasource(std::make_unique<CargaDatasourceImpl>(std::move(portalBaseUrl), std::move(dialogs)))
    {
    }
    QCoro::Task<bool> cargaFichas(QString token) override { return m_datasource->cargaFichas(std::move(token)); }
    QCoro::Task<bool> cargaImagenes(QString token) override { return m_datasource->cargaImagenes(std::move(token)); }
    QCoro::Task<bool> cargaFlyers(QString token) override { return m_datasource->cargaFlyers(std::move(token)); }
    QCoro::Task<bool> cargaFichasZip(QString token, QString filePath) override
    {
        return m_datasource->cargaFichasZip(std::move(token), std::move(filePath));
    }
    QCoro::Task<bool> cargaImagenesZip(QString token, QString filePath) override
    {
        return m_datasource->cargaImagenesZip(std::move(token), std::move(filePath));
    }
    QCoro::Task<bool> cargaFlyersZip(QString token, QString filePath) override
    {
        return m_datasource->cargaFlyersZip(std::move(token), std::move(filePath));
    }
    // Uploads are counted there and can be stopped from there.
    void watchTransfers(TransferMonitor *monitor) { m_datasource->watchTransfers(monitor); }
    QCoro::Task<QList<Flyer>> getFlyers(QString token) override { return m_datasource->getFlyers(std::move(token)); }
    QCoro::Task<bool> deleteFlyer(QString token, QString name) override
    {
        return m_datasource->deleteFlyer(std::move(token), std::move(name));
    }

private:
    std::unique_ptr<CargaDatasourceImpl> m_datasource;
};

} // namespace carga
