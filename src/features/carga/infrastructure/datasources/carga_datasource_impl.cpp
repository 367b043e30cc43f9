#include "carga_datasource_impl.h"

#include "features/auth/infrastructure/errors/auth_errors.h"
#include "features/fichas/infrastructure/mappers/flyer_mapper.h"
#include "features/shared/infrastructure/portal/failure_mappings.h"
#include "features/shared/infrastructure/portal/json_read.h"
#include "features/shared/infrastructure/portal/transfers.h"

namespace carga {

QCoro::Task<bool> CargaDatasourceImpl::cargaFichas(QString token)
{
    return chooseAndSendZip(m_client, *m_dialogs, QStringLiteral("vendrales/upload-zip"), std::move(token));
}

QCoro::Task<bool> CargaDatasourceImpl::cargaImagenes(QString token)
{
    return chooseAndSendZip(m_client, *m_dialogs, QStringLiteral("vendrales/upload-images-zip"), std::move(token));
}

QCoro::Task<bool> CargaDatasourceImpl::cargaFlyers(QString token)
{
    return chooseAndSendZip(m_client, *m_dialogs, QStringLiteral("vendrales/upload-flyers-zip"), std::move(token));
}

QCoro::Task<bool> CargaDatasourceImpl::cargaFichasZip(QString token, QString filePath)
{
    return sendZip(m_client, QStringLiteral("vendrales/upload-zip"), std::move(token), std::move(filePath));
}

QCoro::Task<bool> CargaDatasourceImpl::cargaImagenesZip(QString token, QString filePath)
{
    return sendZip(m_client, QStringLiteral("vendrales/upload-images-zip"), std::move(token), std::move(filePath));
}

QCoro::Task<bool> CargaDatasourceImpl::cargaFlyersZip(QString token, QString filePath)
{
    return sendZip(m_client, QStringLiteral("vendrales/upload-flyers-zip"), std::move(token), std::move(filePath));
}

QCoro::Task<QList<Flyer>> CargaDatasourceImpl::getFlyers(QString token)
{
    try {
        const PortalAnswer answer = co_await m_client.get(QString::fromLatin1("vendrales/get_flyers"), token);
        co_return FlyerMapper::flyersFromJsonList(json_read::requireJson(answer.body));
    } catch (...) {
        co_return QList<Flyer>();
    }
}

QCoro::Task<bool> CargaDatasourceImpl::deleteFlyer(QString token, QString name)
{
    std::exception_ptr failure;
    try {
        const QString path = QString::fromLatin1("/vendrales/delete/") + PortalClient::pathSegment(name);
        co_await m_client.deleteResource(path, token);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    failure_mapping::change(failure);
}

} // namespace carga
