#pragma once

#include "core/qml/provider_handle.h"

// The images screen's own upload state holder, of the same class as the sheets screen's.
#include "carga_provider.h"

extern const Provider<carga::CargaNotifier> cargaImgProvider;

// A screen's handle on cargaImgProvider.
class CargaImgProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(carga::CargaNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit CargaImgProviderRef(QObject *parent = nullptr) : ProviderHandle(cargaImgProvider.declaration(), parent) {}
    carga::CargaNotifier *notifier() const { return current<carga::CargaNotifier>(); }
};
