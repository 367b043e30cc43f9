/*
 * Forwards a form's submit to the callback it was built with; the provider binds that callback to
 * the sheets screen's upload holder.
 */
#include "carga_form_provider.h"

#include "carga_provider.h"

namespace carga {

CargaFormNotifier::CargaFormNotifier(CargaCallback carga)
    : StateNotifier<CargaFormState>(CargaFormState{}), m_carga(std::move(carga))
{
}

QCoro::Task<> CargaFormNotifier::onCargaSubmit()
{
    // Held across the await, since the auto-disposed provider may let go of the notifier while the
    // upload runs.
    auto self = keepAlive(this);
    co_await m_carga();
}

} // namespace carga

const Provider<carga::CargaFormNotifier> cargaFormProvider =
    Provider<carga::CargaFormNotifier>::autoDispose(QStringLiteral("cargaFormProvider"), [](Ref &ref) {
        std::shared_ptr<carga::CargaNotifier> upload = ref.watch(cargaProvider);
        // The lambda's copy of the pointer keeps the upload holder alive as long as the form.
        return std::make_shared<carga::CargaFormNotifier>([upload] { return upload->carga(); });
    });
