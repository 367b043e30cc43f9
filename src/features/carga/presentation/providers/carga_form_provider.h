#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace carga {

// The zip upload screens' form carries no data.
class CargaFormState {
    Q_GADGET
    QML_VALUE_TYPE(cargaFormState)
};

// Runs the bound upload of its screen's upload state holder.
class CargaFormNotifier : public TEZO_HOLDER_BASE(StateNotifier<CargaFormState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(carga::CargaFormState state READ state NOTIFY stateChanged)
public:
    using CargaCallback = std::function<QCoro::Task<>()>;
    explicit CargaFormNotifier(CargaCallback carga);

    QCoro::Task<> onCargaSubmit();
    // For screens: starts an upload; its outcome arrives as the upload holder's state.
    Q_INVOKABLE void submit() { onCargaSubmit(); }

private:
    CargaCallback m_carga;
};

} // namespace carga

extern const Provider<carga::CargaFormNotifier> cargaFormProvider;

// A screen's handle on cargaFormProvider.
class CargaFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(carga::CargaFormNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit CargaFormProviderRef(QObject *parent = nullptr) : ProviderHandle(cargaFormProvider.declaration(), parent) {}
    carga::CargaFormNotifier *notifier() const { return current<carga::CargaFormNotifier>(); }
};
