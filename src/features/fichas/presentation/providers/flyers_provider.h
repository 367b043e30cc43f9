#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"
#include "features/fichas/domain/entities/flyer.h"
#include "features/fichas/domain/repositories/doc_repository.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/shared/infrastructure/portal/transfer_monitor.h"
#include "core/qml/rows_model.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

class FlyerState {
    Q_GADGET
    QML_VALUE_TYPE(flyerState)
    Q_PROPERTY(bool isLastPage MEMBER isLastPage)
    Q_PROPERTY(int limit READ pageSize CONSTANT)
    Q_PROPERTY(int offset MEMBER offset)
    Q_PROPERTY(bool isLoading MEMBER isLoading)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
    Q_PROPERTY(bool isDonwloading MEMBER isDonwloading)
public:
    // The page size never changes.
    static constexpr int limit = 10;

    bool isLastPage = false;
    int offset = 0;
    bool isLoading = false;
    QList<Flyer> flyers;
    QString errorMessage;
    QString successMessage;
    bool isDonwloading = false;

    struct Changes {
        std::optional<bool> isLastPage;
        std::optional<int> offset;
        std::optional<bool> isLoading;
        std::optional<QList<Flyer>> flyers;
        std::optional<QString> errorMessage;
        std::optional<QString> successMessage;
        std::optional<bool> isDonwloading;
    };
    FlyerState copyWith(Changes c) const;

    int pageSize() const { return limit; }
};

class FlyerNotifier : public TEZO_HOLDER_BASE(StateNotifier<FlyerState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(FlyerState state READ state NOTIFY stateChanged)
    Q_PROPERTY(SyncedRows *rows READ rows CONSTANT)
    Q_PROPERTY(TransferMonitor *transfer READ transfer CONSTANT)
public:
    FlyerNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage);
    // Creating the holder starts loading the first page.
    static std::shared_ptr<FlyerNotifier> create(std::shared_ptr<FichaRepository> repository,
                                                 std::shared_ptr<KeyValueStorageService> storage);

    QCoro::Task<> loadNextPage();
    // Failures of the file exchange pass through to the caller.
    QCoro::Task<> downloadFile(QString nombre);
    void setPosting(bool posting);

    // A download from a card: marks it, runs it and tells how it ended, with the outcome
    // text ("Error al Guardar" when the exchange or the write failed).
    QCoro::Task<QString> downloadFromGrid(QString nombre);

    // The flyers loaded so far, for the grid; rows are only added as pages arrive.
    SyncedRows *rows() const { return m_rows; }
    // Where this page's downloads are watched and stopped.
    TransferMonitor *transfer() const { return m_transfer; }

    // For screens.
    Q_INVOKABLE void nextPage() { loadNextPage(); }
    // Ends with downloadEnded(ticket, outcome), also when the exchange fails.
    Q_INVOKABLE void startDownload(const QString &nombre, int ticket);

signals:
    void downloadEnded(int ticket, const QString &message);

private:
    QCoro::Task<> runDownload(QString nombre, int ticket);
    void syncRows();
    QString token() const;

    std::shared_ptr<FichaRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
    RowsModel *m_rows;
    TransferMonitor *m_transfer;
    QList<Flyer> m_rowsShown;
};

// Lives while the flyer browser is shown; every visit starts again at the first page.
extern const Provider<FlyerNotifier> flyersProvider;

// A screen's handle on flyersProvider.
class FlyersProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FlyerNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit FlyersProviderRef(QObject *parent = nullptr) : ProviderHandle(flyersProvider.declaration(), parent) {}
    FlyerNotifier *notifier() const { return current<FlyerNotifier>(); }
};
