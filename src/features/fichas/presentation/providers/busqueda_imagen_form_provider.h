#pragma once

#include "app/registry/state_notifier.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class BusquedaImagenFormState {
    Q_GADGET
    Q_PROPERTY(bool isPosting MEMBER isPosting)
    Q_PROPERTY(QString modelo MEMBER modelo)
public:
    bool isPosting = false;
    QString modelo;

    struct Changes {
        std::optional<bool> isPosting;
        std::optional<QString> modelo;
    };
    BusquedaImagenFormState copyWith(Changes c) const;
};

class BusquedaImagenFormnotifier : public StateNotifier<BusquedaImagenFormState> {
    Q_OBJECT
    Q_PROPERTY(BusquedaImagenFormState state READ state NOTIFY stateChanged)
public:
    using SearchCallback = std::function<QCoro::Task<>(QString)>;
    explicit BusquedaImagenFormnotifier(SearchCallback getImagenes);

    Q_INVOKABLE void onBusquedaChange(const QString &value);
    QCoro::Task<> getFichas();
    // For screens: starts a search for the current model; its outcome arrives as state.
    Q_INVOKABLE void search() { getFichas(); }

private:
    SearchCallback m_getImagenes;
};

// Rebuilt with the images holder it searches through.
extern const Provider<BusquedaImagenFormnotifier> busquedaImagenFormProvider;
