#pragma once

#include "app/registry/state_notifier.h"
#include "features/carga/domain/repositories/carga_repository.h"
#include "features/shared/infrastructure/key_value_storage_service.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace carga {

// Outcome of the last upload of one zip upload screen.
class CargaState {
    Q_GADGET
    Q_PROPERTY(QString successMessage MEMBER successMessage)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
public:
    QString successMessage;
    QString errorMessage;

    struct Changes {
        std::optional<QString> successMessage;
        std::optional<QString> errorMessage;
    };
    CargaState copyWith(Changes c) const;
};

// Upload state holder of one zip upload screen; the screens differ only in their upload operation.
class CargaNotifier : public StateNotifier<CargaState> {
    Q_OBJECT
    Q_PROPERTY(carga::CargaState state READ state NOTIFY stateChanged)
public:
    using Upload = QCoro::Task<bool> (CargaRepository::*)(QString);

    CargaNotifier(std::shared_ptr<CargaRepository> repository, std::shared_ptr<KeyValueStorageService> storage,
                  Upload upload);

    // Never fails: every outcome becomes a state.
    QCoro::Task<> carga();

private:
    std::shared_ptr<CargaRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
    Upload m_upload;
};

// A holder with its own repository and storage, for one screen's upload operation.
std::shared_ptr<CargaNotifier> makeCargaNotifier(Ref &ref, CargaNotifier::Upload upload);

} // namespace carga

extern const Provider<carga::CargaNotifier> cargaProvider;
