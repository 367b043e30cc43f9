/*
 * Holds the invoices of one rfc: loads them by month, saves one file or the whole list, and shapes
 * the rows for views. Operations end in setState, and the stateChanged signal then syncs
 * FacturaRows with the new list. The token is read from storage when a request is made, whereas
 * the rfc is fixed at construction. The free functions for totals, status and download arguments
 * keep the wording and the request format the same for rows and buttons.
 */
#include "facturas_provider.h"

#include "features/auth/presentation/providers/auth_provider.h"
#include "batch_messages.h"
#include "features/fichas/domain/factura_date.h"
#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"
#include "features/shared/infrastructure/portal/transfer_watch.h"

#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace facturas {

// An empty text or list that is set replaces the old one, so clearing a message takes an explicit
// QString().
FichasState FichasState::copyWith(Changes c) const
{
    FichasState s = *this;
    if (c.facturas)
        s.facturas = *c.facturas;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    if (c.successMessage)
        s.successMessage = *c.successMessage;
    return s;
}

namespace {

// The position of a role here is the column number that cellOf switches on; a new role needs a
// case at the same position, or its cells come out as invalid QVariants.
const QStringList &rowRoles()
{
    static const QStringList roles{QStringLiteral("clave"),     QStringLiteral("numero"),
                                   QStringLiteral("fecha"),     QStringLiteral("totalText"),
                                   QStringLiteral("statusText"), QStringLiteral("xmlEnabled")};
    return roles;
}

QVariant cellOf(const Factura &f, int column)
{
    switch (column) {
    case 0:
        return f.clave;
    case 1:
        return f.numero;
    case 2:
        return f.fecha;
    case 3:
        return formatTotal(f.total);
    case 4:
        return statusText(f.status);
    case 5:
        // Invoices with clave "NV" get no XML. downloadTodas applies the same test, and the two
        // must stay in step.
        return f.clave != QLatin1String("NV");
    }
    return {};
}

} // namespace

// Builds its cells with the same cellOf as FacturaRows, so the plain list and the model cannot
// show different values.
QList<QVariantMap> FichasState::rows() const
{
    QList<QVariantMap> out;
    out.reserve(facturas.size());
    for (const Factura &f : facturas) {
        QVariantMap row;
        for (int c = 0; c < rowRoles().size(); ++c)
            row.insert(rowRoles().at(c), cellOf(f, c));
        out.append(row);
    }
    return out;
}

FacturaRows::FacturaRows(QObject *parent) : SyncedRows(rowRoles(), parent) {}

// The row must lie within m_facturas, because QList::at requires a valid index.
QVariant FacturaRows::cell(int row, int column) const
{
    return cellOf(m_facturas.at(row), column);
}

FichaNotifier::FichaNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage,
                             QString rfc)
    : StateNotifier<FichasState>(FichasState{}), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_rfc(std::move(rfc)),
      m_rows(new FacturaRows(this)), m_transfer(new TransferMonitor(this))
{
    // Runs on message-only changes too; sync is then given the list the state already had.
    connect(this, &StateNotifierBase::stateChanged, this, [this] { m_rows->sync(state().facturas); });
}

QString FichaNotifier::token() const
{
    // A token that was never stored becomes an empty text, which getFacturas takes as signed out.
    return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
}

QCoro::Task<> FichaNotifier::getFacturas(QString mes)
{
    auto self = keepAlive(this);
    // Taken before the session check, so even a call that sends nothing makes the answer of an
    // earlier request stale.
    const quint64 ticket = m_latest.next();
    const QString tok = token();
    if (tok.isEmpty())
        co_return; // signed out: nothing leaves without a session
    const QList<Factura> facturas = co_await m_repository->getFacturas(tok, m_rfc, std::move(mes));
    // A month chosen after this one has the screen.
    if (!m_latest.isLatest(ticket))
        co_return;
    // An empty answer also replaces the list, so the rows of the previous month do not stay under
    // the message.
    if (facturas.isEmpty())
        setState(state().copyWith({.facturas = QList<Factura>(),
                                   .errorMessage = QStringLiteral("Noy hay facturas disponibles"),
                                   .successMessage = QString()}));
    else
        setState(state().copyWith({.facturas = facturas, .errorMessage = QString(), .successMessage = QString()}));
}

QCoro::Task<> FichaNotifier::downloadFacturaXml(QString month, QString day, QString facturaId)
{
    auto self = keepAlive(this);
    co_await publishDownload(m_repository->downloadXml(token(), month, day, facturaId));
}

QCoro::Task<> FichaNotifier::downloadFacturaPdf(QString month, QString day, QString facturaId)
{
    auto self = keepAlive(this);
    co_await publishDownload(m_repository->downloadPdf(token(), month, day, facturaId));
}

// Tells an invoice without a readable date as a failed save is told, and leaves the list as it is.
void FichaNotifier::unreadableDate()
{
    setState(state().copyWith({.errorMessage = QStringLiteral("Error al Guardar"), .successMessage = QString()}));
}

// downloadMessages turns a failure or a stop into texts instead of letting it throw, so the state
// is set after those endings too. The list is not touched.
QCoro::Task<> FichaNotifier::publishDownload(QCoro::Task<bool> download)
{
    auto self = keepAlive(this);
    const DownloadMessages said = co_await downloadMessages(std::move(download));
    setState(state().copyWith({.errorMessage = said.errorMessage, .successMessage = said.successMessage}));
}

// Collects a PDF for each invoice, plus an XML unless the clave is "NV", and saves them as one
// batch. Take A1 and NV2 with readable dates and A3 without: A1 gives two files, NV2 one, and A3
// adds "A3.pdf" and "A3.xml" to the failures unrequested. If the three files are saved, the page
// says "3 archivos guardados, 2 con error".
QCoro::Task<> FichaNotifier::downloadTodas()
{
    auto self = keepAlive(this);
    QList<FacturaArchivo> archivos;
    QStringList unreadable;
    QStringList names;
    // Drops a file whose name is already in the batch, since all of them go into one folder, where
    // equal names would collide.
    const auto add = [&](const FacturaArchivo &a) {
        if (!names.contains(a.fileName())) {
            names.append(a.fileName());
            archivos.append(a);
        }
    };
    for (const Factura &f : state().facturas) {
        const bool xml = f.clave != QLatin1String("NV");
        if (const std::optional<DownloadArgs> args = downloadArgsFor(f.fecha, f.clave, f.numero)) {
            // The last field tells the formats apart: false for the PDF, true for the XML.
            add({args->month, args->day, args->facturaId, false});
            if (xml)
                add({args->month, args->day, args->facturaId, true});
            continue;
        }
        // Without a readable date there is no path to fetch it from.
        const QString id = f.clave.trimmed() + f.numero.trimmed();
        unreadable.append(id + QStringLiteral(".pdf"));
        if (xml)
            unreadable.append(id + QStringLiteral(".xml"));
    }
    if (archivos.isEmpty() && unreadable.isEmpty())
        co_return;
    BatchOutcome outcome;
    // With nothing to request, no dialog is opened; this gets batchMessages past its closed-folder
    // check, so that the unreadable invoices are counted. A real batch overwrites the whole
    // outcome.
    outcome.folderChosen = true;
    if (!archivos.isEmpty())
        outcome = co_await m_repository->downloadFacturas(token(), archivos);
    // Stored before setState, so whatever reacts to the new state already finds the new names.
    m_failedFiles = outcome.failed + unreadable;
    const DownloadMessages said = batchMessages(outcome, m_failedFiles.size());
    setState(state().copyWith({.errorMessage = said.errorMessage, .successMessage = said.successMessage}));
}

QString formatTotal(double total)
{
    static const QLocale mexico(QStringLiteral("es_MX"));
    // Qt writes negative es_MX money as "$-1.00"; the sign goes before the symbol. An amount
    // that rounds to zero gets none.
    const double cents = std::round(std::abs(total) * 100.0);
    // Formats the absolute amount and adds the sign afterwards: -1234.5 gives 123450 cents and
    // "-$1,234.50", while -0.004 rounds to 0 cents and gives "$0.00".
    const QString text = mexico.toCurrencyString(cents / 100.0, QStringLiteral("$"), 2);
    return total < 0 && cents > 0 ? QLatin1Char('-') + text : text;
}

// Whatever is not "Pagada" after trimming, an empty text included, shows as "Pendiente". A match
// returns the text as it came, with its spaces.
QString statusText(const QString &status)
{
    return status.trimmed() == QLatin1String("Pagada") ? status : QStringLiteral("Pendiente");
}

// Yields nothing when facturaDate cannot read the date; callers have to handle that case. Clave
// and numero are trimmed before they are joined, so " A " and "12 " give "A12".
std::optional<DownloadArgs> downloadArgsFor(const QString &fecha, const QString &clave, const QString &numero)
{
    const std::optional<QDate> date = facturaDate(fecha);
    if (!date)
        return std::nullopt;
    const auto twoDigits = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return DownloadArgs{twoDigits(date->month()), twoDigits(date->day()), clave.trimmed() + numero.trimmed()};
}

} // namespace facturas

const Provider<facturas::FichaNotifier> facturasProvider =
    Provider<facturas::FichaNotifier>::autoDispose(QStringLiteral("facturasProvider"), [](Ref &ref) {
        // The holder keeps the rfc it was built with, so a different rfc takes a new holder;
        // watching the auth state ties the two together.
        const QString rfc = ref.watchState(authProvider)->state().rfc;
        auto storage = makeKeyValueStorage(ref);
        auto repository = std::make_shared<FichaRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl,
                                                                ref.read(fileDialogsProvider), storage);
        auto notifier = std::make_shared<facturas::FichaNotifier>(repository, storage, rfc);
        // Needs the finished holder, whose monitor receives the progress of this repository's
        // downloads.
        watchTransfers(ref, *repository, notifier->transfer());
        return notifier;
    });
