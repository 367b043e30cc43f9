/*
 * Binds an upload holder to the image operations, the dialog one first and the given-zip one
 * second.
 */
#include "carga_img_provider.h"

const Provider<carga::CargaNotifier> cargaImgProvider =
    Provider<carga::CargaNotifier>::autoDispose(QStringLiteral("cargaImgProvider"), [](Ref &ref) {
        return carga::makeCargaNotifier(ref, {&carga::CargaRepository::cargaImagenes, &carga::CargaRepository::cargaImagenesZip});
    });
