#pragma once

#include "core/qml/keyed_rows.h"
#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/carga/domain/repositories/carga_repository.h"
#include "features/fichas/domain/entities/flyer.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/shared/infrastructure/portal/transfer_monitor.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <memory>
#include <optional>

namespace carga::fly {

// The published flyers and the outcome of the last change.
class CargaState {
    Q_GADGET
    QML_VALUE_TYPE(cargaFlyState)
    Q_PROPERTY(QVariantList archivos READ archivosList)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
public:
    QList<Flyer> archivos;
    QString successMessage;
    QString errorMessage;

    struct Changes {
        std::optional<QList<Flyer>> archivos;
        std::optional<QString> successMessage;
        std::optional<QString> errorMessage;
    };
    CargaState copyWith(Changes c) const;

    // For screens: one map per flyer with "nombre" and "preview".
    QVariantList archivosList() const;
    QList<QVariantMap> rowMaps() const;
};

class CargaNotifier : public TEZO_HOLDER_BASE(StateNotifier<CargaState>) {
    Q_OBJECT
    QML_NAMED_ELEMENT(CargaFlyNotifier)
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(carga::fly::CargaState state READ state NOTIFY stateChanged)
    Q_PROPERTY(TransferMonitor *transfer READ transfer CONSTANT)
    Q_PROPERTY(KeyedRows *rows READ rows CONSTANT)
public:
    CargaNotifier(std::shared_ptr<CargaRepository> repository, std::shared_ptr<KeyValueStorageService> storage);

    QCoro::Task<> getFlyers();
    // Never fails; after a success the list is reloaded before it completes.
    QCoro::Task<> carga();
    // The same for a zip already picked (dropped on the page).
    QCoro::Task<> cargaArchivo(QString filePath);
    // What was dropped on the page: a single zip is uploaded, anything else refused. The page's
    // form holder calls it, so that a drop counts as an upload under way as a press does.
    QCoro::Task<> drop(QList<QUrl> urls);
    // Says why nothing is sent, as an upload's outcome is said.
    void refuse(const QString &message);
    TransferMonitor *transfer() const { return m_transfer; }
    // Yes when the flyer was deleted (and the list reloaded); failures become the error text.
    QCoro::Task<bool> deleteFlyer(QString name);
    void error(const QString &message);
    // The state's flyers for the table, keyed by name: a deletion, an upload or a reload
    // changes only the rows concerned, so the table stays where the person was.
    KeyedRows *rows() const { return m_rows; }

    // For screens: starts a load; its outcome arrives as state.
    Q_INVOKABLE void loadFlyers() { getFlyers(); }

signals:
    // What an upload or a deletion ended with, once per outcome; list loads say nothing.
    void outcome(const QString &text);


private:
    QCoro::Task<> publishUpload(QCoro::Task<bool> upload);
    QString token() const;
    void tell(const QString &text);
    TransferMonitor *m_transfer;
    KeyedRows *m_rows;
    std::shared_ptr<CargaRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
};

} // namespace carga::fly

extern const Provider<carga::fly::CargaNotifier> cargaFlyProvider;

// A screen's handle on cargaFlyProvider.
class CargaFlyProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(carga::fly::CargaNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit CargaFlyProviderRef(QObject *parent = nullptr) : ProviderHandle(cargaFlyProvider.declaration(), parent) {}
    carga::fly::CargaNotifier *notifier() const { return current<carga::fly::CargaNotifier>(); }
};
