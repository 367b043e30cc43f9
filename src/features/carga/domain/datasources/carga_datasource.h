#pragma once

#include "features/fichas/domain/entities/flyer.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace carga {

class CargaDatasource {
public:
    virtual ~CargaDatasource() = default;
    // Each lets the user choose a zip and uploads it: true only for status 200,
    // false when nothing was chosen or another success status came back.
    virtual QCoro::Task<bool> cargaFichas(QString token) = 0;
    virtual QCoro::Task<bool> cargaImagenes(QString token) = 0;
    virtual QCoro::Task<bool> cargaFlyers(QString token) = 0;
    // The same uploads for a zip the person has already picked (dropped on the page).
    virtual QCoro::Task<bool> cargaFichasZip(QString token, QString filePath) = 0;
    virtual QCoro::Task<bool> cargaImagenesZip(QString token, QString filePath) = 0;
    virtual QCoro::Task<bool> cargaFlyersZip(QString token, QString filePath) = 0;
    // Empty on any failure.
    virtual QCoro::Task<QList<Flyer>> getFlyers(QString token) = 0;
    // True, or a raised failure.
    virtual QCoro::Task<bool> deleteFlyer(QString token, QString name) = 0;
};

} // namespace carga
