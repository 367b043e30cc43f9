#pragma once

#include "features/fichas/domain/datasources/docs_datasource.h"
#include "features/shared/infrastructure/dialogs/file_dialogs.h"
#include "features/shared/infrastructure/portal/portal_client.h"

#include <memory>

class FichaDatasourceImpl : public FichaDatasource {
public:
    FichaDatasourceImpl(QString portalBaseUrl, std::shared_ptr<FileDialogs> dialogs)
        : m_client(std::move(portalBaseUrl)), m_dialogs(std::move(dialogs))
    {
    }

    QCoro::Task<QList<Ficha>> getFichas(QString token, QString modelo) override;
    QCoro::Task<bool> download(QString token, QString nombre) override;
    QCoro::Task<QList<Imagen>> getImagenes(QString token, QString modelo) override;
    QCoro::Task<bool> downloadImagenes(QString token, QString nombre) override;

    QCoro::Task<QList<Flyer>> getFlyersByPage(QString token, int limit, int offset) override;
    QCoro::Task<bool> downloadFlyers(QString token, QString nombre) override;

    QCoro::Task<QList<Factura>> getFacturas(QString token, QString rfc, QString mes) override;
    QCoro::Task<bool> downloadXml(QString token, QString month, QString day, QString facturaId) override;
    QCoro::Task<bool> downloadPdf(QString token, QString month, QString day, QString facturaId) override;

private:
    PortalClient m_client;
    std::shared_ptr<FileDialogs> m_dialogs;
};
