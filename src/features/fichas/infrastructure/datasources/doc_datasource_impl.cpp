/*
 * Fetches the portal's sheets, images, flyers and invoices as lists, and saves their files to a
 * folder. List getters build a path and pass it with an element mapper to listOrNothing, which
 * reads one element at a time and yields to the event loop during long answers. Downloads take
 * their paths from document_paths and hand them to the shared transfer helpers, along with a
 * folder memory for that kind of document. A failed list reads as empty, whereas a failed single
 * download reaches its awaiter.
 */
#include "doc_datasource_impl.h"

#include "document_paths.h"
#include "features/fichas/infrastructure/mappers/doc_mapper.h"
#include "features/fichas/infrastructure/mappers/factura_mapper.h"
#include "features/fichas/infrastructure/mappers/flyer_mapper.h"
#include "features/fichas/infrastructure/mappers/image_mapper.h"
#include "features/shared/infrastructure/portal/json_array_reader.h"
#include "features/shared/infrastructure/portal/transfers.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

namespace {

QString segment(const QString &value)
{
    return PortalClient::pathSegment(value);
}

// Lets the window draw and take input before the next long step.
QCoro::Task<> nextTurn()
{
    // A zero-interval timer fires only from the event loop, so awaiting it returns control there
    // before the coroutine resumes.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
}

// At most this much reading of a list per turn of the event loop: longer would hold the window
// still for more than a person notices. Long lists take as many turns as they need.
constexpr qint64 kTurnNs = 8'000'000;

// List getters: any failure, of the exchange or of one element, reads as an empty list.
template <class T>
QCoro::Task<QList<T>> listOrNothing(PortalClient &client, QString path, QString token,
                                    T (*mapOne)(const nlohmann::json &))
{
    try {
        const PortalAnswer answer = co_await client.get(path, token, Expect::JsonText);
        // The view does not own the bytes; answer stays in this scope for as long as the reader is
        // used.
        JsonArrayReader reader(std::string_view(answer.bytes.constData(), std::size_t(answer.bytes.size())));
        QList<T> list;
        nlohmann::json element;
        QElapsedTimer turn;
        turn.start();
        for (;;) {
            const JsonArrayReader::Step step = reader.next(element);
            if (step == JsonArrayReader::Step::End)
                break;
            // Elements already mapped are dropped too: if the 41st is broken, the caller gets an
            // empty list and not the first 40. A mapper that throws ends the same way, through the
            // catch below.
            if (step == JsonArrayReader::Step::Invalid)
                co_return QList<T>();
            list.append(mapOne(element));
            // Checked after an element is done, so a turn can overrun by one element: at 3 ms
            // each, the pause comes after the third, at 9 ms.
            if (turn.nsecsElapsed() > kTurnNs) {
                co_await nextTurn();
                // Restarted after the wait, so time spent in the event loop does not count against
                // the next stretch of reading.
                turn.restart();
            }
        }
        // An empty array also ends here, so callers cannot tell "nothing found" from a failure.
        co_return list;
    } catch (...) {
    }
    co_return QList<T>();
}

} // namespace

QCoro::Task<QList<Ficha>> FichaDatasourceImpl::getFichas(QString token, QString modelo)
{
    QString path;
    // The path is built before listOrNothing's own try begins, so a throw from segment is caught
    // here to keep the empty-list rule.
    try {
        path = QString::fromLatin1("vendrales/get_fichas/") + segment(modelo);
    } catch (...) {
        co_return QList<Ficha>();
    }
    co_return co_await listOrNothing<Ficha>(m_client, path, token, &FichaMapper::fichaJsontoEntity);
}

QCoro::Task<bool> FichaDatasourceImpl::download(QString token, QString nombre)
{
    // There is no try here: a failure while building the path or transferring the file surfaces
    // when the task is awaited. The name serves both to build the path and as the saved name.
    co_return co_await downloadToFolder(m_client, *m_dialogs, document_paths::ficha(nombre), token, nombre, folders("fichas"));
}

QCoro::Task<QList<Imagen>> FichaDatasourceImpl::getImagenes(QString token, QString modelo)
{
    QString path;
    try {
        path = QString::fromLatin1("vendrales/get_imagenes/") + segment(modelo);
    } catch (...) {
        co_return QList<Imagen>();
    }
    co_return co_await listOrNothing<Imagen>(m_client, path, token, &ImagenMapper::imagenJsontoEntity);
}

QCoro::Task<bool> FichaDatasourceImpl::downloadImagenes(QString token, QString nombre)
{
    co_return co_await downloadToFolder(m_client, *m_dialogs, document_paths::imagen(nombre), token, nombre, folders("imagenes"));
}

QCoro::Task<QList<Flyer>> FichaDatasourceImpl::getFlyersByPage(QString token, int limit, int offset)
{
    // Both values are integers and need no segment call; limit 20 and offset 40 give
    // "vendrales/get_flyers?limit=20&offset=40".
    const QString path = QString::fromLatin1("vendrales/get_flyers?limit=%1&offset=%2").arg(limit).arg(offset);
    co_return co_await listOrNothing<Flyer>(m_client, path, token, &FlyerMapper::flyerJsonToEntity);
}

QCoro::Task<bool> FichaDatasourceImpl::downloadFlyers(QString token, QString nombre)
{
    co_return co_await downloadToFolder(m_client, *m_dialogs, document_paths::flyer(nombre), token, nombre, folders("flyers"));
}

QCoro::Task<QList<Factura>> FichaDatasourceImpl::getFacturas(QString token, QString rfc, QString mes)
{
    QString path;
    try {
        // Each value goes through segment on its own; the slash between them is added afterwards,
        // as a separator.
        path = QString::fromLatin1("vendrales/get_facturas/") + segment(rfc) + QLatin1Char('/') + segment(mes);
    } catch (...) {
        co_return QList<Factura>();
    }
    co_return co_await listOrNothing<Factura>(m_client, path, token, &FacturaMapper::facturaJsontoEntity);
}

namespace {

// Pairs each name with the path pathOf makes of it, keeping order and duplicates; an empty list
// gives an empty batch.
QList<FileToSave> filesUnder(QString (*pathOf)(const QString &), const QStringList &nombres)
{
    QList<FileToSave> files;
    for (const QString &nombre : nombres)
        files.append({pathOf(nombre), nombre});
    return files;
}

} // namespace

QCoro::Task<bool> FichaDatasourceImpl::downloadXml(QString token, QString month, QString day, QString facturaId)
{
    // The last member selects XML for both the path and the saved name, so the two cannot
    // disagree: id "A12" is saved as "A12.xml".
    const FacturaArchivo archivo{month, day, facturaId, true};
    co_return co_await downloadToFolder(m_client, *m_dialogs, document_paths::factura(archivo), token, archivo.fileName(),
                                        folders("facturas"));
}

QCoro::Task<bool> FichaDatasourceImpl::downloadPdf(QString token, QString month, QString day, QString facturaId)
{
    // With the flag false, the same id is fetched from the PDF path and saved as "A12.pdf".
    const FacturaArchivo archivo{month, day, facturaId, false};
    co_return co_await downloadToFolder(m_client, *m_dialogs, document_paths::factura(archivo), token, archivo.fileName(),
                                        folders("facturas"));
}

QCoro::Task<BatchOutcome> FichaDatasourceImpl::downloadAll(QString token, QStringList nombres)
{
    co_return co_await downloadAllToFolder(m_client, *m_dialogs, token, filesUnder(&document_paths::ficha, nombres),
                                           folders("fichas"));
}

QCoro::Task<BatchOutcome> FichaDatasourceImpl::downloadImagenesAll(QString token, QStringList nombres)
{
    co_return co_await downloadAllToFolder(m_client, *m_dialogs, token, filesUnder(&document_paths::imagen, nombres),
                                           folders("imagenes"));
}

QCoro::Task<BatchOutcome> FichaDatasourceImpl::downloadFacturas(QString token, QList<FacturaArchivo> archivos)
{
    // filesUnder does not fit here, because an invoice path needs month, day and kind as well as
    // the id. Each entry carries its own kind, so one batch may mix XML and PDF.
    QList<FileToSave> files;
    for (const FacturaArchivo &a : archivos)
        files.append({document_paths::factura(a), a.fileName()});
    co_return co_await downloadAllToFolder(m_client, *m_dialogs, token, std::move(files), folders("facturas"));
}
