/*
 * Runs the invoice page's form: the chosen month, the busy flag and the download buttons of a row.
 * The operations are callbacks given at construction, which the provider at the end binds to the
 * invoice list holder; lists and messages are published there, not here. Creating the holder
 * starts a first load, and choosing a month stores it and loads again. A row button first turns
 * the row's texts into request arguments and starts a download only if the date can be read.
 */
#include "facturas_form_provider.h"

#include "facturas_provider.h"

namespace facturas {

// Members left unset in c keep their value, so switching isPosting does not touch the chosen
// month.
BusquedaFormState BusquedaFormState::copyWith(Changes c) const
{
    BusquedaFormState s = *this;
    if (c.isPosting)
        s.isPosting = *c.isPosting;
    if (c.mes)
        s.mes = *c.mes;
    return s;
}

BusquedaFormnotifier::BusquedaFormnotifier(ListCallback getFacturas, DownloadCallback downloadFacturaXml,
                                           DownloadCallback downloadFacturaPdf, UnreadableCallback unreadableDate)
    : StateNotifier<BusquedaFormState>(BusquedaFormState{}), m_getFacturas(std::move(getFacturas)),
      m_downloadFacturaXml(std::move(downloadFacturaXml)), m_downloadFacturaPdf(std::move(downloadFacturaPdf)),
      m_unreadableDate(std::move(unreadableDate))
{
}

// The load starts after make_shared has returned, so a shared_ptr already owns the holder when
// getFacturas calls keepAlive on it.
std::shared_ptr<BusquedaFormnotifier> BusquedaFormnotifier::create(ListCallback getFacturas,
                                                                   DownloadCallback downloadFacturaXml,
                                                                   DownloadCallback downloadFacturaPdf,
                                                                   UnreadableCallback unreadableDate)
{
    auto notifier = std::make_shared<BusquedaFormnotifier>(std::move(getFacturas), std::move(downloadFacturaXml),
                                                           std::move(downloadFacturaPdf), std::move(unreadableDate));
    // Not awaited: the list loads while the page is built.
    notifier->getFacturas();
    return notifier;
}

QCoro::Task<> BusquedaFormnotifier::getFacturas()
{
    auto self = keepAlive(this);
    const quint64 ticket = m_latest.next();
    setState(state().copyWith({.isPosting = true}));
    co_await m_getFacturas(state().mes);
    // Busy until the newest month has its answer.
    if (m_latest.isLatest(ticket))
        setState(state().copyWith({.isPosting = false}));
}

QCoro::Task<> BusquedaFormnotifier::onMesChange(QString mes)
{
    auto self = keepAlive(this);
    // Must come before getFacturas, which takes the month from the state and not from an argument.
    setState(state().copyWith({.mes = mes}));
    co_await getFacturas();
}

// Downloads leave isPosting alone; it speaks for the list only.
QCoro::Task<> BusquedaFormnotifier::onDonwLoadXml(QString month, QString day, QString facturaId)
{
    auto self = keepAlive(this);
    co_await m_downloadFacturaXml(month, day, facturaId);
}

QCoro::Task<> BusquedaFormnotifier::onDonwLoadPdf(QString month, QString day, QString facturaId)
{
    auto self = keepAlive(this);
    co_await m_downloadFacturaPdf(month, day, facturaId);
}

// For an invoice of 7 March with clave "A" and numero "12", the callback gets "03", "07" and
// "A12". The unreadable-date callback is optional, and calling an empty std::function throws,
// hence the test before it.
void BusquedaFormnotifier::downloadXml(const QString &fecha, const QString &clave, const QString &numero)
{
    if (const auto args = downloadArgsFor(fecha, clave, numero))
        onDonwLoadXml(args->month, args->day, args->facturaId);
    else if (m_unreadableDate)
        m_unreadableDate();
}

void BusquedaFormnotifier::downloadPdf(const QString &fecha, const QString &clave, const QString &numero)
{
    if (const auto args = downloadArgsFor(fecha, clave, numero))
        onDonwLoadPdf(args->month, args->day, args->facturaId);
    else if (m_unreadableDate)
        m_unreadableDate();
}

QVariantList BusquedaFormnotifier::meses()
{
    static const char *const labels[] = {"Todos", "Enero",  "Febrero", "Marzo",     "Abril",   "Mayo",     "Junio",
                                         "Julio", "Agosto", "Septiembre", "Octubre", "Noviembre", "Diciembre"};
    QVariantList out;
    // The bound must equal the number of labels, since the index serves both as position in the
    // array and as month number.
    for (int i = 0; i < 13; ++i) {
        // Pads to two digits in base ten: 3 becomes "03", the same form that downloadArgsFor gives
        // a month.
        const QString value = i == 0 ? QStringLiteral("todos") : QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        out.append(QVariantMap{{QStringLiteral("text"), QString::fromLatin1(labels[i])}, {QStringLiteral("value"), value}});
    }
    return out;
}

} // namespace facturas

const Provider<facturas::BusquedaFormnotifier> facturasFormProvider =
    Provider<facturas::BusquedaFormnotifier>::autoDispose(QStringLiteral("facturasFormProvider"), [](Ref &ref) {
        // Each of the four callbacks holds its own copy of this shared_ptr, so the list holder
        // outlives every call the form can make.
        std::shared_ptr<facturas::FichaNotifier> list = ref.watch(facturasProvider);
        return facturas::BusquedaFormnotifier::create(
            [list](QString mes) { return list->getFacturas(std::move(mes)); },
            [list](QString month, QString day, QString id) {
                return list->downloadFacturaXml(std::move(month), std::move(day), std::move(id));
            },
            [list](QString month, QString day, QString id) {
                return list->downloadFacturaPdf(std::move(month), std::move(day), std::move(id));
            },
            [list] { list->unreadableDate(); });
    });
