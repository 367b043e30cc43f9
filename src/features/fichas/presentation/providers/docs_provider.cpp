#include "docs_provider.h"

#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"

FichasState FichasState::copyWith(Changes c) const
{
    FichasState s = *this;
    if (c.fichas)
        s.fichas = *c.fichas;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    if (c.successMessage)
        s.successMessage = *c.successMessage;
    return s;
}

QList<QVariantMap> FichasState::rows() const
{
    QList<QVariantMap> out;
    out.reserve(fichas.size());
    for (const Ficha &f : fichas)
        out.append(QVariantMap{{QStringLiteral("nombre"), f.nombre}, {QStringLiteral("preview"), f.preview}});
    return out;
}

FichaNotifier::FichaNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<FichasState>(FichasState{}), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_rows(new RowsModel({QStringLiteral("nombre"), QStringLiteral("preview")}, this))
{
    connect(this, &StateNotifierBase::stateChanged, this, [this] { m_rows->sync(state().rows()); });
}

QString FichaNotifier::token() const
{
    return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
}

QCoro::Task<> FichaNotifier::getfichas(QString modelo)
{
    auto self = keepAlive(this);
    if (modelo.isEmpty()) {
        setState(state().copyWith({.fichas = QList<Ficha>(),
                                   .errorMessage = QStringLiteral("Por favor ingresa un modelo a buscar"),
                                   .successMessage = QString()}));
        co_return;
    }
    const QList<Ficha> fichas = co_await m_repository->getFichas(token(), modelo);
    if (fichas.isEmpty())
        setState(state().copyWith({.fichas = QList<Ficha>(),
                                   .errorMessage = QStringLiteral("Noy hay fichas para ese modelo"),
                                   .successMessage = QString()}));
    else
        setState(state().copyWith({.fichas = fichas, .errorMessage = QString(), .successMessage = QString()}));
}

QCoro::Task<> FichaNotifier::downloadFile(QString nombre)
{
    auto self = keepAlive(this);
    bool saved = false;
    try {
        saved = co_await m_repository->download(token(), nombre);
    } catch (...) {
        co_return;
    }
    if (saved)
        setState(state().copyWith({.errorMessage = QString(), .successMessage = QStringLiteral("Archivo Guardado")}));
    else
        setState(state().copyWith({.errorMessage = QStringLiteral("Error al Guardar"), .successMessage = QString()}));
}

const Provider<FichaNotifier> fichasProvider =
    Provider<FichaNotifier>::autoDispose(QStringLiteral("fichasProvider"), [](Ref &ref) {
        auto repository = std::make_shared<FichaRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl,
                                                                ref.read(fileDialogsProvider));
        return std::make_shared<FichaNotifier>(std::move(repository), makeKeyValueStorage(ref));
    });
