#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/carga/domain/repositories/carga_repository.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/shared/infrastructure/portal/transfer_monitor.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace carga {

// Outcome of the last upload of one zip upload screen.
class CargaState {
    Q_GADGET
    QML_VALUE_TYPE(cargaState)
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
class CargaNotifier : public TEZO_HOLDER_BASE(StateNotifier<CargaState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(carga::CargaState state READ state NOTIFY stateChanged)
    Q_PROPERTY(TransferMonitor *transfer READ transfer CONSTANT)
public:
    // One screen's upload: with the file dialog, and with a zip already picked.
    struct Upload {
        QCoro::Task<bool> (CargaRepository::*choose)(QString);
        QCoro::Task<bool> (CargaRepository::*given)(QString, QString);
    };

    CargaNotifier(std::shared_ptr<CargaRepository> repository, std::shared_ptr<KeyValueStorageService> storage,
                  Upload upload);

    // Never fails: every outcome becomes a state.
    QCoro::Task<> carga();
    QCoro::Task<> cargaArchivo(QString filePath);
    // For screens: what was dropped on the page; a single zip is uploaded, anything else refused.
    Q_INVOKABLE void drop(const QList<QUrl> &urls);

    TransferMonitor *transfer() const { return m_transfer; }

private:
    QCoro::Task<> publish(QCoro::Task<bool> upload);
    QString token() const;

    std::shared_ptr<CargaRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
    Upload m_upload;
    TransferMonitor *m_transfer;
};

// A holder with its own repository and storage, for one screen's upload operation.
std::shared_ptr<CargaNotifier> makeCargaNotifier(Ref &ref, CargaNotifier::Upload upload);

} // namespace carga

extern const Provider<carga::CargaNotifier> cargaProvider;

// A screen's handle on cargaProvider.
class CargaProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(carga::CargaNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit CargaProviderRef(QObject *parent = nullptr) : ProviderHandle(cargaProvider.declaration(), parent) {}
    carga::CargaNotifier *notifier() const { return current<carga::CargaNotifier>(); }
};
