/*
 * Binds the shared search form to the images holder, which the captured shared_ptr keeps in place
 * for as long as the form can call it.
 */
#include "busqueda_imagen_form_provider.h"

#include "images_provider.h"

const Provider<BusquedaImagenFormnotifier> busquedaImagenFormProvider =
    Provider<BusquedaImagenFormnotifier>::autoDispose(QStringLiteral("busquedaImagenFormProvider"), [](Ref &ref) {
        std::shared_ptr<ImageNotifier> imagenes = ref.watch(imagenesProvider);
        return std::make_shared<BusquedaImagenFormnotifier>(
            [imagenes](QString modelo) { return imagenes->getImagenes(std::move(modelo)); });
    });
