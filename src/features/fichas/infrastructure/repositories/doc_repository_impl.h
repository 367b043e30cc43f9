/*
 * Joins the domain's FichaRepository interface to one concrete datasource, so that holders deal
 * with the interface and not with URLs, dialogs or storage. The constructor builds the datasource
 * from those three and keeps it for the repository's lifetime. The overrides are plain functions,
 * not coroutines: they hand back the datasource's own task, so its result or exception reaches
 * whoever awaits it with nothing in between.
 */
#pragma once

#include "features/fichas/domain/repositories/doc_repository.h"
#include "features/fichas/infrastructure/datasources/doc_datasource_impl.h"

#include <memory>

// Forwards every call unchanged to the datasource it creates, which owns its own HTTP client.
class FichaRepositoryImpl : public FichaRepository {
public:
    // `folders` remembers where each kind of document was last saved; none: nothing is remembered.
    FichaRepositoryImpl(QString portalBaseUrl, std::shared_ptr<FileDialogs> dialogs,
                        std::shared_ptr<KeyValueStorageService> folders = nullptr)
        : m_datasource(std::make_unique<FichaDatasourceImpl>(std::move(portalBaseUrl), std::move(dialogs),
                                                             std::move(folders)))
    {
    }

    // File downloads are counted there and can be stopped from there.
    void watchTransfers(TransferMonitor *monitor) { m_datasource->watchTransfers(monitor); }

    QCoro::Task<QList<Ficha>> getFichas(QString token, QString modelo) override
    {
        return m_datasource->getFichas(std::move(token), std::move(modelo));
    }
    QCoro::Task<bool> download(QString token, QString nombre) override
    {
        return m_datasource->download(std::move(token), std::move(nombre));
    }
    QCoro::Task<QList<Imagen>> getImagenes(QString token, QString modelo) override
    {
        return m_datasource->getImagenes(std::move(token), std::move(modelo));
    }
    QCoro::Task<bool> downloadImagenes(QString token, QString nombre) override
    {
        return m_datasource->downloadImagenes(std::move(token), std::move(nombre));
    }
    // Neither limit nor offset is checked here; a zero or negative value reaches the datasource as
    // given.
    QCoro::Task<QList<Flyer>> getFlyersByPage(QString token, int limit, int offset) override
    {
        return m_datasource->getFlyersByPage(std::move(token), limit, offset);
    }
    QCoro::Task<bool> downloadFlyers(QString token, QString nombre) override
    {
        return m_datasource->downloadFlyers(std::move(token), std::move(nombre));
    }
    QCoro::Task<QList<Factura>> getFacturas(QString token, QString rfc, QString mes) override
    {
        return m_datasource->getFacturas(std::move(token), std::move(rfc), std::move(mes));
    }
    // All four arguments are QString, so swapping month and day would still compile; the order has
    // to be kept by hand here and in the callers.
    QCoro::Task<bool> downloadXml(QString token, QString month, QString day, QString facturaId) override
    {
        return m_datasource->downloadXml(std::move(token), std::move(month), std::move(day), std::move(facturaId));
    }
    QCoro::Task<bool> downloadPdf(QString token, QString month, QString day, QString facturaId) override
    {
        return m_datasource->downloadPdf(std::move(token), std::move(month), std::move(day), std::move(facturaId));
    }

    // Unlike the single download's bool, a BatchOutcome tells a closed folder dialog, a stop and
    // the files that failed apart.
    QCoro::Task<BatchOutcome> downloadAll(QString token, QStringList nombres) override
    {
        return m_datasource->downloadAll(std::move(token), std::move(nombres));
    }
    QCoro::Task<BatchOutcome> downloadImagenesAll(QString token, QStringList nombres) override
    {
        return m_datasource->downloadImagenesAll(std::move(token), std::move(nombres));
    }
    // One entry stands for one file, so an invoice wanted as both PDF and XML takes two entries.
    QCoro::Task<BatchOutcome> downloadFacturas(QString token, QList<FacturaArchivo> archivos) override
    {
        return m_datasource->downloadFacturas(std::move(token), std::move(archivos));
    }

private:
    // Sole owner: the datasource dies with the repository. The holders share the repository and
    // keep themselves alive across their awaits, which keeps the datasource in place while a
    // request runs.
    std::unique_ptr<FichaDatasourceImpl> m_datasource;
};
