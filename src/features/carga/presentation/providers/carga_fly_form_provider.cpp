#include "carga_fly_form_provider.h"

#include "carga_fly_provider.h"

namespace carga::fly {

CargaFormState CargaFormState::copyWith(Changes c) const
{
    CargaFormState s = *this;
    if (c.isPosting)
        s.isPosting = *c.isPosting;
    return s;
}

CargaFormNotifier::CargaFormNotifier(CargaCallback carga, DeleteCallback deleteFlyer, DropCallback drop,
                                     RefuseCallback refuse)
    : StateNotifier<CargaFormState>(CargaFormState{}), m_carga(std::move(carga)), m_deleteFlyer(std::move(deleteFlyer)),
      m_drop(std::move(drop)), m_refuse(std::move(refuse))
{
}

void CargaFormNotifier::setPosting(bool posting)
{
    setState(state().copyWith({.isPosting = posting}));
}

QCoro::Task<> CargaFormNotifier::onCargaSubmit()
{
    auto self = keepAlive(this);
    if (state().isPosting)
        co_return;
    setPosting(true);
    co_await m_carga();
    setPosting(false);
}

QCoro::Task<> CargaFormNotifier::onDrop(QList<QUrl> urls)
{
    auto self = keepAlive(this);
    if (state().isPosting) {
        if (m_refuse)
            m_refuse(uploadUnderWay());
        co_return;
    }
    if (!m_drop)
        co_return;
    setPosting(true);
    co_await m_drop(std::move(urls));
    setPosting(false);
}

QCoro::Task<> CargaFormNotifier::onDeletepress(QString name)
{
    auto self = keepAlive(this);
    co_await m_deleteFlyer(std::move(name));
}

} // namespace carga::fly

const Provider<carga::fly::CargaFormNotifier> cargaFlyFormProvider =
    Provider<carga::fly::CargaFormNotifier>::autoDispose(QStringLiteral("cargaFlyFormProvider"), [](Ref &ref) {
        std::shared_ptr<carga::fly::CargaNotifier> holder = ref.watch(cargaFlyProvider);
        return std::make_shared<carga::fly::CargaFormNotifier>(
            [holder] { return holder->carga(); }, [holder](QString name) { return holder->deleteFlyer(std::move(name)); },
            [holder](QList<QUrl> urls) { return holder->drop(std::move(urls)); },
            [holder](QString message) { holder->refuse(message); });
    });
