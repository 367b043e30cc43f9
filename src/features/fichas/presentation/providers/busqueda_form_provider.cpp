/*
 * Runs a model search form: the typed text is kept in the state, and a search passes it to a
 * callback while isPosting is set. The list and its messages are not kept here; they land in the
 * holder behind the callback, which the provider at the end binds to the sheets.
 */
#include "busqueda_form_provider.h"

#include "docs_provider.h"

// An unset member of c keeps the present value, while an empty modelo that is set does clear the
// text.
BusquedaFormState BusquedaFormState::copyWith(Changes c) const
{
    BusquedaFormState s = *this;
    if (c.isPosting)
        s.isPosting = *c.isPosting;
    if (c.modelo)
        s.modelo = *c.modelo;
    return s;
}

BusquedaFormnotifier::BusquedaFormnotifier(SearchCallback getfichas)
    : StateNotifier<BusquedaFormState>(BusquedaFormState{}), m_getfichas(std::move(getfichas))
{
}

void BusquedaFormnotifier::onBusquedaChange(const QString &value)
{
    setState(state().copyWith({.modelo = value}));
}

QCoro::Task<> BusquedaFormnotifier::getFichas()
{
    auto self = keepAlive(this);
    // With two searches under way, the older one ending leaves isPosting true, because its ticket
    // is no longer the latest.
    const quint64 ticket = m_latest.next();
    setState(state().copyWith({.isPosting = true}));
    co_await m_getfichas(state().modelo);
    // Busy until the newest search has its answer.
    if (m_latest.isLatest(ticket))
        setState(state().copyWith({.isPosting = false}));
}

const Provider<BusquedaFormnotifier> busquedaFormProvider =
    Provider<BusquedaFormnotifier>::autoDispose(QStringLiteral("busquedaFormProvider"), [](Ref &ref) {
        // The callback captures this shared_ptr, so the sheets holder lives at least as long as
        // the form that calls it.
        std::shared_ptr<FichaNotifier> fichas = ref.watch(fichasProvider);
        return std::make_shared<BusquedaFormnotifier>(
            [fichas](QString modelo) { return fichas->getfichas(std::move(modelo)); });
    });
