#pragma once

#include "features/fichas/domain/entities/flyer.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace carga {

class CargaRepository {
public:
    virtual ~CargaRepository() = default;
    virtual QCoro::Task<bool> cargaFichas(QString token) = 0;
    virtual QCoro::Task<bool> cargaImagenes(QString token) = 0;
    virtual QCoro::Task<bool> cargaFlyers(QString token) = 0;
    // The same uploads for a zip the person has already picked (dropped on the page).
    virtual QCoro::Task<bool> cargaFichasZip(QString token, QString filePath) = 0;
    virtual QCoro::Task<bool> cargaImagenesZip(QString token, QString filePath) = 0;
    virtual QCoro::Task<bool> cargaFlyersZip(QString token, QString filePath) = 0;
    virtual QCoro::Task<QList<Flyer>> getFlyers(QString token) = 0;
    virtual QCoro::Task<bool> deleteFlyer(QString token, QString name) = 0;
};

} // namespace carga
