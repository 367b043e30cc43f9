#pragma once

#include "app/registry/state_notifier.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace carga {

// The zip upload screens' form carries no data.
class CargaFormState {
    Q_GADGET
};

// Runs the bound upload of its screen's upload state holder.
class CargaFormNotifier : public StateNotifier<CargaFormState> {
    Q_OBJECT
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
