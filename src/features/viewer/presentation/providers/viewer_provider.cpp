#include "viewer_provider.h"

#include "features/fichas/infrastructure/datasources/document_paths.h"
#include "features/fichas/presentation/providers/batch_messages.h"
#include "features/fichas/presentation/providers/facturas_provider.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/portal/portal_errors.h"
#include "features/shared/infrastructure/portal/transfer_watch.h"
#include "features/viewer/infrastructure/document_inspector.h"
#include "features/viewer/infrastructure/viewer_repository_impl.h"

#include <QFile>
#include <QPointer>

ViewerNotifier::CachedFile::~CachedFile()
{
    // The path is still empty when the fetch raised, and then there is nothing to remove.
    if (!path.isEmpty())
        QFile::remove(path);
}

// The monitor is a child object, deleted with the notifier, which is why copied() holds it through
// a QPointer.
ViewerNotifier::ViewerNotifier(std::shared_ptr<ViewerRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<ViewerState>(ViewerState{}), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_transfer(new TransferMonitor(this))
{
}

ViewerNotifier::~ViewerNotifier()
{
    stopOpening();
}

QString ViewerNotifier::token() const
{
    // Read anew for each request, so a retry uses the token stored at that moment; a missing one
    // becomes an empty string, which open() takes as signed out.
    return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
}

void ViewerNotifier::openFicha(const QString &nombre)
{
    // The returned task is dropped: it has already started, and runs on without being awaited.
    open({document_paths::ficha(nombre), nombre, QStringLiteral("fichas")});
}

void ViewerNotifier::openImagen(const QString &nombre)
{
    open({document_paths::imagen(nombre), nombre, QStringLiteral("imagenes")});
}

void ViewerNotifier::openFlyer(const QString &nombre)
{
    open({document_paths::flyer(nombre), nombre, QStringLiteral("flyers")});
}

bool ViewerNotifier::openFactura(const QString &fecha, const QString &clave, const QString &numero, bool xml)
{
    const auto args = facturas::downloadArgsFor(fecha, clave, numero);
    if (!args)
        return false;
    const FacturaArchivo archivo{args->month, args->day, args->facturaId, xml};
    // For the XML the last field is true, so bytes that are no PDF are read as text; for the PDF
    // it is false and they are tried as a picture.
    open({document_paths::factura(archivo), archivo.fileName(), QStringLiteral("facturas"), xml});
    return true;
}

void ViewerNotifier::retry()
{
    if (!m_request.path.isEmpty())
        open(m_request);
}

void ViewerNotifier::save()
{
    saveShown();
}

void ViewerNotifier::stopOpening()
{
    if (m_opening)
        pdf_workers::cancel(std::exchange(m_opening, 0));
}

void ViewerNotifier::close()
{
    m_latest.next();
    stopOpening();
    m_request = {};
    m_file.reset();
    m_transfer->cancel();
    publish(ViewerState{});
}

QCoro::Task<> ViewerNotifier::open(Request request)
{
    auto self = keepAlive(this);
    const quint64 ticket = m_latest.next();
    stopOpening();
    // What was on show goes before the next one arrives: one document in the cache at a time.
    m_file.reset();
    m_request = request;
    publish({.fileName = request.fileName, .isLoading = true});
    const QString tok = token();
    if (tok.isEmpty())
        co_return; // signed out: nothing leaves without a session
    // The PDF worker starts while the document arrives.
    pdf_workers::prepare();

    auto fetched = std::make_shared<CachedFile>();
    QString kind;
    try {
        fetched->path = co_await m_repository->fetch(tok, request.path);
    } catch (const TransferCancelled &) {
        kind = QStringLiteral("cancelled");
    } catch (...) {
        kind = QStringLiteral("failed");
    }
    // An answer to a document that was closed or replaced meanwhile is dropped with its file.
    if (!m_latest.isLatest(ticket) || isDisposed())
        co_return;
    if (!kind.isEmpty()) {
        publish({.fileName = request.fileName, .kind = kind,
                 .errorMessage = kind == QLatin1String("cancelled") ? descargaCancelada() : QString()});
        co_return;
    }

    const InspectedDocument doc = co_await document_inspector::inspect(
        fetched->path, request.text, [this](pdf_workers::Ticket opening) { m_opening = opening; });
    if (!m_latest.isLatest(ticket) || isDisposed())
        co_return;
    m_opening = 0;
    m_file = fetched;
    ViewerState s{.fileName = request.fileName};
    switch (doc.kind) {
    case InspectedDocument::Kind::Pdf:
        s.kind = QStringLiteral("pdf");
        s.pages = int(doc.pageSizes.size());
        s.source = QUrl::fromLocalFile(fetched->path);
        break;
    case InspectedDocument::Kind::Picture:
        s.kind = QStringLiteral("picture");
        s.source = QUrl::fromLocalFile(fetched->path);
        break;
    case InspectedDocument::Kind::Text:
        s.kind = QStringLiteral("text");
        s.text = doc.text;
        break;
    case InspectedDocument::Kind::Unreadable:
        s.kind = QStringLiteral("unreadable");
        break;
    }
    publish(std::move(s));
}

namespace {
// Takes its arguments by value, so they live in the coroutine and a document opened during the
// dialog does not change what is being saved.
QCoro::Task<bool> copied(std::shared_ptr<ViewerRepository> repository, QString localPath, QString fileName,
                         QString folderKind, QPointer<TransferMonitor> monitor)
{
    const std::optional<QString> target = co_await repository->saveCopy(std::move(localPath), std::move(fileName),
                                                                       std::move(folderKind));
    if (target && monitor)
        monitor->noteSaved(*target, false);
    co_return target.has_value();
}
} // namespace

QCoro::Task<> ViewerNotifier::saveShown()
{
    auto self = keepAlive(this);
    // The file stays while the folder dialog is open, even if the viewer closes meanwhile.
    const std::shared_ptr<CachedFile> file = m_file;
    if (!file)
        co_return;
    QCoro::Task<bool> saving = copied(m_repository, file->path, m_request.fileName, m_request.folderKind, m_transfer);
    const DownloadMessages said = co_await downloadMessages(std::move(saving));
    // Read after the wait, so the messages join whatever is on show by then instead of bringing
    // back an older document.
    ViewerState s = state();
    s.errorMessage = said.errorMessage;
    s.successMessage = said.successMessage;
    publish(std::move(s));
}

const Provider<ViewerNotifier> viewerProvider =
    Provider<ViewerNotifier>::autoDispose(QStringLiteral("viewerProvider"), [](Ref &ref) {
        auto storage = makeKeyValueStorage(ref);
        auto repository = std::make_shared<ViewerRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl,
                                                                 ref.read(fileDialogsProvider), storage);
        // Both share one storage: the notifier reads the token from it, the repository the
        // remembered folders.
        auto notifier = std::make_shared<ViewerNotifier>(repository, storage);
        watchTransfers(ref, *repository, notifier->transfer());
        return notifier;
    });
