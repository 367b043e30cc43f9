/*
 * Builds the images screen's form notifier, whose submit runs the image upload through a captured
 * shared pointer to that screen's holder.
 */
#include "carga_img_form_provider.h"

#include "carga_img_provider.h"

const Provider<carga::CargaFormNotifier> cargaImgFormProvider =
    Provider<carga::CargaFormNotifier>::autoDispose(QStringLiteral("cargaImgFormProvider"), [](Ref &ref) {
        std::shared_ptr<carga::CargaNotifier> upload = ref.watch(cargaImgProvider);
        return std::make_shared<carga::CargaFormNotifier>([upload] { return upload->carga(); });
    });
