#include "busqueda_imagen_form_provider.h"

#include "images_provider.h"

BusquedaImagenFormState BusquedaImagenFormState::copyWith(Changes c) const
{
    BusquedaImagenFormState s = *this;
    if (c.isPosting)
        s.isPosting = *c.isPosting;
    if (c.modelo)
        s.modelo = *c.modelo;
    return s;
}

BusquedaImagenFormnotifier::BusquedaImagenFormnotifier(SearchCallback getImagenes)
    : StateNotifier<BusquedaImagenFormState>(BusquedaImagenFormState{}), m_getImagenes(std::move(getImagenes))
{
}

void BusquedaImagenFormnotifier::onBusquedaChange(const QString &value)
{
    setState(state().copyWith({.modelo = value}));
}

QCoro::Task<> BusquedaImagenFormnotifier::getFichas()
{
    auto self = keepAlive(this);
    setState(state().copyWith({.isPosting = true}));
    co_await m_getImagenes(state().modelo);
    setState(state().copyWith({.isPosting = false}));
}

const Provider<BusquedaImagenFormnotifier> busquedaImagenFormProvider =
    Provider<BusquedaImagenFormnotifier>::autoDispose(QStringLiteral("busquedaImagenFormProvider"), [](Ref &ref) {
        std::shared_ptr<ImageNotifier> imagenes = ref.watch(imagenesProvider);
        return std::make_shared<BusquedaImagenFormnotifier>(
            [imagenes](QString modelo) { return imagenes->getImagenes(std::move(modelo)); });
    });
