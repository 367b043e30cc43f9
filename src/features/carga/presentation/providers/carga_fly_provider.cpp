#include "carga_fly_provider.h"

#include "upload_failure_text.h"

#include "features/auth/infrastructure/errors/auth_errors.h"
#include "features/carga/infrastructure/repositories/carga_repository_impl.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/portal/transfer_watch.h"

#include <QVariantMap>

namespace carga::fly {

CargaState CargaState::copyWith(Changes c) const
{
    CargaState s = *this;
    if (c.archivos)
        s.archivos = *c.archivos;
    if (c.successMessage)
        s.successMessage = *c.successMessage;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    return s;
}

QList<QVariantMap> CargaState::rowMaps() const
{
    QList<QVariantMap> out;
    out.reserve(archivos.size());
    for (const Flyer &f : archivos)
        out.append(QVariantMap{{QStringLiteral("nombre"), f.nombre}, {QStringLiteral("preview"), f.preview}});
    return out;
}

QVariantList CargaState::archivosList() const
{
    QVariantList out;
    for (const QVariantMap &row : rowMaps())
        out.append(row);
    return out;
}

CargaNotifier::CargaNotifier(std::shared_ptr<CargaRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<CargaState>(CargaState{}), m_transfer(new TransferMonitor(this)),
      m_rows(new KeyedRows({QStringLiteral("nombre"), QStringLiteral("preview")}, QStringLiteral("nombre"), this)),
      m_repository(std::move(repository)), m_storage(std::move(storage))
{
    connect(this, &StateNotifierBase::stateChanged, this, [this] { m_rows->sync(state().rowMaps()); });
}

QString CargaNotifier::token() const
{
    return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
}

QCoro::Task<> CargaNotifier::getFlyers()
{
    auto self = keepAlive(this);
    const QString token = m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
    const QList<Flyer> flyers = co_await m_repository->getFlyers(token);
    // A failed load reads as an empty list, which must not wipe the rows on screen.
    if (flyers.isEmpty())
        setState(state().copyWith({.successMessage = QString(), .errorMessage = QString()}));
    else
        setState(state().copyWith({.archivos = flyers}));
}

QCoro::Task<> CargaNotifier::carga()
{
    auto self = keepAlive(this);
    co_await publishUpload(m_repository->cargaFlyers(token()));
}

QCoro::Task<> CargaNotifier::cargaArchivo(QString filePath)
{
    auto self = keepAlive(this);
    co_await publishUpload(m_repository->cargaFlyersZip(token(), filePath));
}

QCoro::Task<> CargaNotifier::drop(QList<QUrl> urls)
{
    auto self = keepAlive(this);
    if (const std::optional<QString> zip = droppedZip(urls)) {
        co_await cargaArchivo(*zip);
        co_return;
    }
    refuse(QStringLiteral("No se cargo ningun archivo"));
}

void CargaNotifier::refuse(const QString &message)
{
    setState(state().copyWith({.successMessage = QString(), .errorMessage = message}));
    tell(message);
}

QCoro::Task<> CargaNotifier::publishUpload(QCoro::Task<bool> upload)
{
    auto self = keepAlive(this);
    const UploadMessages said = co_await uploadMessages(std::move(upload));
    setState(state().copyWith({.successMessage = said.successMessage, .errorMessage = said.errorMessage}));
    tell(said.successMessage.isEmpty() ? said.errorMessage : said.successMessage);
    // Only a whole upload changes the list.
    if (!said.successMessage.isEmpty())
        co_await getFlyers();
}

QCoro::Task<bool> CargaNotifier::deleteFlyer(QString name)
{
    auto self = keepAlive(this);
    const QString token = m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
    std::optional<QString> failureText;
    try {
        co_await m_repository->deleteFlyer(token, name);
    } catch (const CustomError &e) {
        // An empty text would leave the failure unsaid.
        failureText = e.message().isEmpty() ? QStringLiteral("Error no controlado contacta al administrador") : e.message();
    } catch (...) {
        failureText = QStringLiteral("Error no controlado contacta al administrador");
    }
    if (failureText) {
        error(*failureText);
        tell(*failureText);
        co_return false;
    }
    // Even an empty (or failed) reload is published: the deleted row must go.
    const QList<Flyer> flyers = co_await m_repository->getFlyers(token);
    setState(state().copyWith({.archivos = flyers, .successMessage = QStringLiteral("Usuario Eliminado"), .errorMessage = QString()}));
    // The holder's text is the users' one; this screen speaks of flyers.
    tell(QStringLiteral("Flyer Eliminado"));
    co_return true;
}

void CargaNotifier::tell(const QString &text)
{
    if (!isDisposed())
        emit outcome(text);
}

void CargaNotifier::error(const QString &message)
{
    setState(state().copyWith({.errorMessage = message}));
}

} // namespace carga::fly

const Provider<carga::fly::CargaNotifier> cargaFlyProvider =
    Provider<carga::fly::CargaNotifier>::autoDispose(QStringLiteral("cargaFlyProvider"), [](Ref &ref) {
        auto repository = std::make_shared<carga::CargaRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl,
                                                                       ref.read(fileDialogsProvider));
        auto notifier = std::make_shared<carga::fly::CargaNotifier>(repository, makeKeyValueStorage(ref));
        watchTransfers(ref, *repository, notifier->transfer());
        // The first load runs on while the screen is being built.
        notifier->getFlyers();
        return notifier;
    });
