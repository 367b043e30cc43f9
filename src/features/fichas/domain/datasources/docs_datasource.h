#pragma once

#include "features/fichas/domain/entities/doc.h"
#include "features/fichas/domain/entities/factura.h"
#include "features/fichas/domain/entities/flyer.h"
#include "features/fichas/domain/entities/image.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include "features/shared/domain/batch_outcome.h"

// List getters return an empty list on any failure; downloads return false when the folder
// dialog is cancelled and let every other failure through.
class FichaDatasource {
public:
    virtual ~FichaDatasource() = default;

    virtual QCoro::Task<QList<Ficha>> getFichas(QString token, QString modelo) = 0;
    virtual QCoro::Task<bool> download(QString token, QString nombre) = 0;
    virtual QCoro::Task<QList<Imagen>> getImagenes(QString token, QString modelo) = 0;
    virtual QCoro::Task<bool> downloadImagenes(QString token, QString nombre) = 0;

    virtual QCoro::Task<QList<Flyer>> getFlyersByPage(QString token, int limit, int offset) = 0;
    virtual QCoro::Task<bool> downloadFlyers(QString token, QString nombre) = 0;

    virtual QCoro::Task<QList<Factura>> getFacturas(QString token, QString rfc, QString mes) = 0;
    virtual QCoro::Task<bool> downloadXml(QString token, QString month, QString day, QString facturaId) = 0;
    virtual QCoro::Task<bool> downloadPdf(QString token, QString month, QString day, QString facturaId) = 0;

    // Several files into one folder chosen first, a few at a time; never raises.
    virtual QCoro::Task<BatchOutcome> downloadAll(QString token, QStringList nombres) = 0;
    virtual QCoro::Task<BatchOutcome> downloadImagenesAll(QString token, QStringList nombres) = 0;
    virtual QCoro::Task<BatchOutcome> downloadFacturas(QString token, QList<FacturaArchivo> archivos) = 0;
};
