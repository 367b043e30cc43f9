#pragma once

#include "core/qml/provider_handle.h"
// The images screen's own form state holder, of the same class as the sheets screen's.
#include "carga_form_provider.h"

extern const Provider<carga::CargaFormNotifier> cargaImgFormProvider;

// A screen's handle on cargaImgFormProvider.
class CargaImgFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(carga::CargaFormNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit CargaImgFormProviderRef(QObject *parent = nullptr) : ProviderHandle(cargaImgFormProvider.declaration(), parent) {}
    carga::CargaFormNotifier *notifier() const { return current<carga::CargaFormNotifier>(); }
};
