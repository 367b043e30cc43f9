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
    QCoro::Task<QList<Flyer>> getFlyers(QString token) override { return m_datasource->getFlyers(std::move(token)); }
    QCoro::Task<bool> deleteFlyer(QString token, QString name) override
    {
        return m_datasource->deleteFlyer(std::move(token), std::move(name));
    }

private:
    std::unique_ptr<CargaDatasource> m_datasource;
};

} // namespace carga
