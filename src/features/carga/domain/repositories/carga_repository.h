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
    virtual QCoro::Task<QList<Flyer>> getFlyers(QString token) = 0;
    virtual QCoro::Task<bool> deleteFlyer(QString token, QString name) = 0;
};

} // namespace carga
