#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/latest_choice.h"
#include "core/registry/state_notifier.h"

#include <QCoroTask>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

// The invoice classes share their names with the sheet classes; this scope keeps them apart.
namespace facturas {

class BusquedaFormState {
    Q_GADGET
    QML_VALUE_TYPE(facturasBusquedaFormState)
    Q_PROPERTY(bool isPosting MEMBER isPosting)
    Q_PROPERTY(QString mes MEMBER mes)
public:
    bool isPosting = false;
    QString mes = QStringLiteral("todos");

    struct Changes {
        std::optional<bool> isPosting;
        std::optional<QString> mes;
    };
    BusquedaFormState copyWith(Changes c) const;
};

class BusquedaFormnotifier : public TEZO_HOLDER_BASE(StateNotifier<BusquedaFormState>) {
    Q_OBJECT
    QML_NAMED_ELEMENT(FacturasBusquedaFormnotifier)
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(facturas::BusquedaFormState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QVariantList meses READ meses CONSTANT)
public:
    using ListCallback = std::function<QCoro::Task<>(QString)>;
    using DownloadCallback = std::function<QCoro::Task<>(QString, QString, QString)>;
    using UnreadableCallback = std::function<void()>;

    BusquedaFormnotifier(ListCallback getFacturas, DownloadCallback downloadFacturaXml,
                         DownloadCallback downloadFacturaPdf, UnreadableCallback unreadableDate = {});
    // Creating the holder starts loading the list for the initial month.
    static std::shared_ptr<BusquedaFormnotifier> create(ListCallback getFacturas, DownloadCallback downloadFacturaXml,
                                                        DownloadCallback downloadFacturaPdf,
                                                        UnreadableCallback unreadableDate = {});

    QCoro::Task<> getFacturas();
    QCoro::Task<> onMesChange(QString mes);
    QCoro::Task<> onDonwLoadXml(QString month, QString day, QString facturaId);
    QCoro::Task<> onDonwLoadPdf(QString month, QString day, QString facturaId);

    // The month options, in order: [{text, value}].
    static QVariantList meses();

    // For screens: each starts its operation; the outcome arrives as state.
    Q_INVOKABLE void selectMes(const QString &mes) { onMesChange(mes); }
    // A row's buttons: a date that cannot be read sends nothing and says it cannot be saved.
    Q_INVOKABLE void downloadXml(const QString &fecha, const QString &clave, const QString &numero);
    Q_INVOKABLE void downloadPdf(const QString &fecha, const QString &clave, const QString &numero);

private:
    ListCallback m_getFacturas;
    DownloadCallback m_downloadFacturaXml;
    DownloadCallback m_downloadFacturaPdf;
    UnreadableCallback m_unreadableDate;
    LatestChoice m_latest;
};

} // namespace facturas

// Rebuilt with the invoice holder whose operations it holds.
extern const Provider<facturas::BusquedaFormnotifier> facturasFormProvider;

// A screen's handle on facturasFormProvider.
class FacturasFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(facturas::BusquedaFormnotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit FacturasFormProviderRef(QObject *parent = nullptr) : ProviderHandle(facturasFormProvider.declaration(), parent) {}
    facturas::BusquedaFormnotifier *notifier() const { return current<facturas::BusquedaFormnotifier>(); }
};
