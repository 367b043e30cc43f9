/*
 * Loads flyers page by page into one growing list and saves single flyer files, publishing each
 * step as a new FlyerState. loadNextPage asks the repository for the page at the current offset
 * and joins it to the list; each state change then runs syncRows, which carries the difference
 * over to the row model. A download from the grid passes through startDownload, runDownload,
 * downloadFromGrid and downloadFile, and its outcome text returns with its ticket through
 * downloadEnded.
 */
#include "flyers_provider.h"

#include "batch_messages.h"
#include "features/shared/infrastructure/portal/portal_errors.h"

#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/portal/transfer_watch.h"

#include <algorithm>

// A field left out of the changes keeps its value, while one that is given replaces it even when
// empty: QString() clears a message, leaving it out keeps it.
FlyerState FlyerState::copyWith(Changes c) const
{
    FlyerState s = *this;
    if (c.isLastPage)
        s.isLastPage = *c.isLastPage;
    if (c.offset)
        s.offset = *c.offset;
    if (c.isLoading)
        s.isLoading = *c.isLoading;
    if (c.flyers)
        s.flyers = *c.flyers;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    if (c.successMessage)
        s.successMessage = *c.successMessage;
    if (c.isDonwloading)
        s.isDonwloading = *c.isDonwloading;
    return s;
}

namespace {

// The keys are the same names that the constructor hands to RowsModel, so the two must change
// together.
QList<QVariantMap> rowsOf(const QList<Flyer> &flyers)
{
    QList<QVariantMap> out;
    out.reserve(flyers.size());
    for (const Flyer &f : flyers)
        out.append(QVariantMap{{QStringLiteral("nombre"), f.nombre}, {QStringLiteral("preview"), f.preview}});
    return out;
}

} // namespace

FlyerNotifier::FlyerNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<FlyerState>(FlyerState{}), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_rows(new RowsModel({QStringLiteral("nombre"), QStringLiteral("preview")}, this)),
      m_transfer(new TransferMonitor(this))
{
    // The first state's list and m_rowsShown are both empty, so nothing has to be synced before
    // the first change.
    connect(this, &StateNotifierBase::stateChanged, this, &FlyerNotifier::syncRows);
}

std::shared_ptr<FlyerNotifier> FlyerNotifier::create(std::shared_ptr<FichaRepository> repository,
                                                     std::shared_ptr<KeyValueStorageService> storage)
{
    auto notifier = std::make_shared<FlyerNotifier>(std::move(repository), std::move(storage));
    // Not awaited: the first page loads while the screen is built.
    notifier->loadNextPage();
    return notifier;
}

// Most states leave the list alone, and a new page only adds to its end: compare cheaply and
// convert only what is new.
void FlyerNotifier::syncRows()
{
    const QList<Flyer> &now = state().flyers;
    if (now == m_rowsShown)
        return;
    // With 10 rows shown and 20 flyers in the state, the first 10 equal, only mid(10) is converted
    // and appended. A shorter or altered list is converted whole.
    if (now.size() > m_rowsShown.size() && std::equal(m_rowsShown.cbegin(), m_rowsShown.cend(), now.cbegin()))
        m_rows->append(rowsOf(now.mid(m_rowsShown.size())));
    else
        m_rows->sync(rowsOf(now));
    m_rowsShown = now;
}

QString FlyerNotifier::token() const
{
    return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
}

QCoro::Task<> FlyerNotifier::loadNextPage()
{
    auto self = keepAlive(this);
    if (state().isLoading || state().isLastPage)
        co_return;
    const QString tok = token();
    if (tok.isEmpty())
        co_return; // signed out: nothing leaves without a session
    // Published before the wait, so calls made meanwhile stop above.
    setState(state().copyWith({.isLoading = true}));
    const QList<Flyer> page = co_await m_repository->getFlyersByPage(tok, FlyerState::limit, state().offset);
    // Only an empty page marks the end, a short one does not: 23 flyers are read at offsets 0, 10
    // and 20, and the empty answer at 30 stops the paging.
    if (page.isEmpty()) {
        setState(state().copyWith({.isLastPage = true, .isLoading = false}));
        co_return;
    }
    // The state is read again after the wait, so messages that a download published meanwhile are
    // kept.
    setState(state().copyWith({.isLastPage = false,
                               .offset = state().offset + FlyerState::limit,
                               .isLoading = false,
                               .flyers = state().flyers + page}));
}

QCoro::Task<> FlyerNotifier::downloadFile(QString nombre)
{
    auto self = keepAlive(this);
    // The old texts go first, so when the exchange throws, both stay empty instead of showing an
    // earlier outcome.
    setState(state().copyWith({.errorMessage = QString(), .successMessage = QString()}));
    const bool saved = co_await m_repository->downloadFlyers(token(), nombre);
    if (saved)
        setState(state().copyWith({.errorMessage = QString(), .successMessage = QStringLiteral("Archivo Guardado")}));
    else
        setState(state().copyWith({.errorMessage = QStringLiteral("Error al Guardar"), .successMessage = QString()}));
}

void FlyerNotifier::setPosting(bool posting)
{
    setState(state().copyWith({.isDonwloading = posting}));
}

QCoro::Task<QString> FlyerNotifier::downloadFromGrid(QString nombre)
{
    auto self = keepAlive(this);
    setPosting(true);
    QString outcome;
    try {
        co_await downloadFile(nombre);
        // Read at once: another download may publish its own outcome later.
        outcome = state().successMessage.isEmpty() ? state().errorMessage : state().successMessage;
    } catch (const TransferCancelled &) {
        // This handler has to stand before the catch-all, which would otherwise report a stopped
        // transfer as a failed one.
        outcome = descargaCancelada();
    } catch (...) {
        // A failed request or write is told as a closed folder dialog is.
        outcome = QStringLiteral("Error al Guardar");
    }
    // Success, cancellation and failure of the download all come through here, because the
    // handlers above let no exception out.
    setPosting(false);
    co_return outcome;
}

void FlyerNotifier::startDownload(const QString &nombre, int ticket)
{
    runDownload(nombre, ticket);
}

// The name is taken by value because the coroutine can still be running after startDownload has
// returned and its reference is gone. The ticket passes through unchanged, so the receiver can
// tell which download ended.
QCoro::Task<> FlyerNotifier::runDownload(QString nombre, int ticket)
{
    auto self = keepAlive(this);
    const QString outcome = co_await downloadFromGrid(nombre);
    emit downloadEnded(ticket, outcome);
}

const Provider<FlyerNotifier> flyersProvider =
    Provider<FlyerNotifier>::autoDispose(QStringLiteral("flyersProvider"), [](Ref &ref) {
        auto storage = makeKeyValueStorage(ref);
        auto repository = std::make_shared<FichaRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl,
                                                                ref.read(fileDialogsProvider), storage);
        // The repository is copied here, not moved, because the next line still uses it; that line
        // also needs the notifier's transfer monitor, so it comes after.
        auto notifier = FlyerNotifier::create(repository, storage);
        watchTransfers(ref, *repository, notifier->transfer());
        return notifier;
    });
