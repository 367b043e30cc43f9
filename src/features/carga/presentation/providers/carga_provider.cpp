/*
 * Runs a screen's zip upload and turns its ending into state. The dialog route and the
 * dropped-file route each call the repository through a member pointer from m_upload, then meet in
 * publish, which awaits the task and writes both messages. makeCargaNotifier assembles the holder
 * and ties its repository's transfers to the holder's monitor.
 */
#include "carga_provider.h"

#include "upload_failure_text.h"

#include "features/carga/infrastructure/repositories/carga_repository_impl.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/portal/transfer_watch.h"

namespace carga {

CargaState CargaState::copyWith(Changes c) const
{
    CargaState s = *this;
    // An unset optional keeps the old text, while a set but empty string clears it: changes {"",
    // "x"} over {"ok", ""} give {"", "x"}.
    if (c.successMessage)
        s.successMessage = *c.successMessage;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    return s;
}

CargaNotifier::CargaNotifier(std::shared_ptr<CargaRepository> repository, std::shared_ptr<KeyValueStorageService> storage,
                             Upload upload)
    : StateNotifier<CargaState>(CargaState{}), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_upload(upload), m_transfer(new TransferMonitor(this))
{
}

QString CargaNotifier::token() const
{
    // With no stored token the upload is still attempted, with an empty one.
    return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
}

QCoro::Task<> CargaNotifier::carga()
{
    auto self = keepAlive(this);
    co_await publish((m_repository.get()->*m_upload.choose)(token()));
}

QCoro::Task<> CargaNotifier::cargaArchivo(QString filePath)
{
    auto self = keepAlive(this);
    co_await publish((m_repository.get()->*m_upload.given)(token(), filePath));
}

void CargaNotifier::drop(const QList<QUrl> &urls)
{
    // The returned task is not awaited; the outcome shows up later through setState in publish.
    if (const std::optional<QString> zip = droppedZip(urls))
        cargaArchivo(*zip);
    else
        setState(state().copyWith({.successMessage = QString(), .errorMessage = QStringLiteral("No se cargo ningun archivo")}));
}

QCoro::Task<> CargaNotifier::publish(QCoro::Task<bool> upload)
{
    auto self = keepAlive(this);
    const UploadMessages said = co_await uploadMessages(std::move(upload));
    // Both texts are set, so a message from an earlier upload cannot linger beside the new one.
    setState(state().copyWith({.successMessage = said.successMessage, .errorMessage = said.errorMessage}));
}

std::shared_ptr<CargaNotifier> makeCargaNotifier(Ref &ref, CargaNotifier::Upload upload)
{
    auto repository = std::make_shared<CargaRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl,
                                                            ref.read(fileDialogsProvider));
    // Created before watchTransfers because the monitor passed there belongs to the notifier, as
    // its QObject child.
    auto notifier = std::make_shared<CargaNotifier>(repository, makeKeyValueStorage(ref), upload);
    watchTransfers(ref, *repository, notifier->transfer());
    return notifier;
}

} // namespace carga

const Provider<carga::CargaNotifier> cargaProvider = Provider<carga::CargaNotifier>::autoDispose(
    QStringLiteral("cargaProvider"), [](Ref &ref) {
        return carga::makeCargaNotifier(ref, {&carga::CargaRepository::cargaFichas, &carga::CargaRepository::cargaFichasZip});
    });
