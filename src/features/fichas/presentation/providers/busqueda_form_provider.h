/*
 * Declares a search form that knows a model text, a busy flag and a search function, but not what
 * is being searched, so that one class can serve several pages. A screen reaches the holder
 * through its handle, sends edits with onBusquedaChange and then calls search. The busy flag
 * follows the task that the search function returns.
 */
#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/latest_choice.h"
#include "core/registry/state_notifier.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class BusquedaFormState {
    Q_GADGET
    QML_VALUE_TYPE(busquedaFormState)
    Q_PROPERTY(bool isPosting MEMBER isPosting)
    Q_PROPERTY(QString modelo MEMBER modelo)
public:
    bool isPosting = false;
    QString modelo;

    // Optionals tell "leave as it is" from "set to empty", which a plain QString could not.
    struct Changes {
        std::optional<bool> isPosting;
        std::optional<QString> modelo;
    };
    BusquedaFormState copyWith(Changes c) const;
};

class BusquedaFormnotifier : public TEZO_HOLDER_BASE(StateNotifier<BusquedaFormState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(BusquedaFormState state READ state NOTIFY stateChanged)
public:
    using SearchCallback = std::function<QCoro::Task<>(QString)>;
    // The callback's task must end when the answer is in, since isPosting is cleared after it.
    explicit BusquedaFormnotifier(SearchCallback getfichas);

    // Stores the text without starting a search.
    Q_INVOKABLE void onBusquedaChange(const QString &value);
    // Passes on a copy of the model as it is at the call; later edits do not alter a search under
    // way.
    QCoro::Task<> getFichas();
    // For screens: starts a search for the current model; its outcome arrives as state.
    Q_INVOKABLE void search() { getFichas(); }

private:
    SearchCallback m_getfichas;
    LatestChoice m_latest;
};

// Rebuilt with the sheets holder it searches through.
extern const Provider<BusquedaFormnotifier> busquedaFormProvider;

// A screen's handle on busquedaFormProvider.
class BusquedaFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BusquedaFormnotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit BusquedaFormProviderRef(QObject *parent = nullptr) : ProviderHandle(busquedaFormProvider.declaration(), parent) {}
    BusquedaFormnotifier *notifier() const { return current<BusquedaFormnotifier>(); }
};
