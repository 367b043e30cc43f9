#pragma once

#include "core/qml/provider_handle.h"
#include "busqueda_form_provider.h"

// The images page's search form behaves as the sheets page's does.
using BusquedaImagenFormState = BusquedaFormState;
using BusquedaImagenFormnotifier = BusquedaFormnotifier;

// Rebuilt with the images holder it searches through.
extern const Provider<BusquedaImagenFormnotifier> busquedaImagenFormProvider;

// A screen's handle on busquedaImagenFormProvider.
class BusquedaImagenFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BusquedaFormnotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit BusquedaImagenFormProviderRef(QObject *parent = nullptr) : ProviderHandle(busquedaImagenFormProvider.declaration(), parent) {}
    BusquedaFormnotifier *notifier() const { return current<BusquedaFormnotifier>(); }
};
