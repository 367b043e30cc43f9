#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/latest_choice.h"
#include "core/registry/state_notifier.h"
#include "features/fichas/domain/entities/factura.h"
#include "features/fichas/domain/repositories/doc_repository.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/shared/infrastructure/portal/transfer_monitor.h"
#include "core/qml/rows_model.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// The invoice classes share their names with the sheet classes; this scope keeps them apart.
namespace facturas {

class FichasState {
    Q_GADGET
    QML_VALUE_TYPE(facturasState)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QList<Factura> facturas;
    QString errorMessage;
    QString successMessage;

    struct Changes {
        std::optional<QList<Factura>> facturas;
        std::optional<QString> errorMessage;
        std::optional<QString> successMessage;
    };
    FichasState copyWith(Changes c) const;

    // One row per invoice, with the texts the list shows.
    QList<QVariantMap> rows() const;
};

// The invoices as the list's rows, each text made when the list asks for it: an answer of
// thousands is shown without first building thousands of rows, and a state that keeps the same
// list costs nothing.
class FacturaRows : public SyncedRows {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit FacturaRows(QObject *parent = nullptr);

    void sync(const QList<Factura> &facturas) { syncList(m_facturas, facturas); }
    int count() const override { return int(m_facturas.size()); }

protected:
    QVariant cell(int row, int column) const override;

private:
    QList<Factura> m_facturas;
};

class FichaNotifier : public TEZO_HOLDER_BASE(StateNotifier<FichasState>) {
    Q_OBJECT
    QML_NAMED_ELEMENT(FacturasFichaNotifier)
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(facturas::FichasState state READ state NOTIFY stateChanged)
    Q_PROPERTY(SyncedRows *rows READ rows CONSTANT)
    Q_PROPERTY(TransferMonitor *transfer READ transfer CONSTANT)
    Q_PROPERTY(QStringList failedFiles READ failedFiles NOTIFY stateChanged)
public:
    FichaNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage,
                  QString rfc);

    QCoro::Task<> getFacturas(QString mes);
    // A failed request or write ends here without a new state.
    QCoro::Task<> downloadFacturaXml(QString month, QString day, QString facturaId);
    QCoro::Task<> downloadFacturaPdf(QString month, QString day, QString facturaId);
    // A row whose date cannot be read cannot be saved; the user is told so.
    void unreadableDate();
    // Every listed invoice's PDF, and its XML where it may be had, into one folder.
    QCoro::Task<> downloadTodas();
    Q_INVOKABLE void downloadAll() { downloadTodas(); }

    // Where this page's downloads are watched and stopped.
    TransferMonitor *transfer() const { return m_transfer; }
    // The names that the last download of several files could not save.
    QStringList failedFiles() const { return m_failedFiles; }

    const QString &rfc() const { return m_rfc; }
    SyncedRows *rows() const { return m_rows; }

private:
    QCoro::Task<> publishDownload(QCoro::Task<bool> download);
    QString token() const;

    std::shared_ptr<FichaRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
    QString m_rfc;
    FacturaRows *m_rows;
    TransferMonitor *m_transfer;
    QStringList m_failedFiles;
    LatestChoice m_latest;
};

// "$1,500.50": the es_MX currency pattern with "$", the minus sign before the symbol.
QString formatTotal(double total);
// The status as received when it is "Pagada" apart from surrounding blanks, otherwise "Pendiente".
QString statusText(const QString &status);

// What a download of one invoice needs: two-digit month and day and the trimmed id.
struct DownloadArgs {
    QString month;
    QString day;
    QString facturaId;
    bool operator==(const DownloadArgs &) const = default;
};
// Nothing when the date cannot be read; month and day are those written in the text.
std::optional<DownloadArgs> downloadArgsFor(const QString &fecha, const QString &clave, const QString &numero);

} // namespace facturas

// Watches the session: a new session state brings a new holder with the RFC it holds.
extern const Provider<facturas::FichaNotifier> facturasProvider;

// A screen's handle on facturasProvider.
class FacturasProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(facturas::FichaNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit FacturasProviderRef(QObject *parent = nullptr) : ProviderHandle(facturasProvider.declaration(), parent) {}
    facturas::FichaNotifier *notifier() const { return current<facturas::FichaNotifier>(); }
};
