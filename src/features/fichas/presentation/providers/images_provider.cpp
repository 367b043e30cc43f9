/*
 * Looks up the images of one model and saves single image files, turning results into a new
 * ImagesState. getImagenes replaces the list and both messages in one step, while downloadFile
 * touches the messages alone. Each state change rebuilds the rows from the list and hands them to
 * the row model. The provider at the end supplies the repository and the storage from which the
 * token is read.
 */
#include "images_provider.h"

#include "features/fichas/infrastructure/repositories/doc_repository_impl.h"
#include "features/shared/infrastructure/key_value_storage_service_impl.h"
#include "features/shared/infrastructure/portal/portal_config.h"

// An empty list or text that is given clears its field; one left out keeps what the state had.
ImagesState ImagesState::copyWith(Changes c) const
{
    ImagesState s = *this;
    if (c.imagenes)
        s.imagenes = *c.imagenes;
    if (c.errorMessage)
        s.errorMessage = *c.errorMessage;
    if (c.successMessage)
        s.successMessage = *c.successMessage;
    return s;
}

QList<QVariantMap> ImagesState::rows() const
{
    QList<QVariantMap> out;
    out.reserve(imagenes.size());
    for (const Imagen &i : imagenes)
        out.append(QVariantMap{{QStringLiteral("nombre"), i.nombre}, {QStringLiteral("preview"), i.preview}});
    return out;
}

ImageNotifier::ImageNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
    : StateNotifier<ImagesState>(ImagesState{}), m_repository(std::move(repository)), m_storage(std::move(storage)),
      m_rows(new RowsModel({QStringLiteral("nombre"), QStringLiteral("preview")}, this))
{
    connect(this, &StateNotifierBase::stateChanged, this, [this] { m_rows->sync(state().rows()); });
}

QString ImageNotifier::token() const
{
    return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString());
}

QCoro::Task<> ImageNotifier::getImagenes(QString modelo)
{
    auto self = keepAlive(this);
    // An empty model sends no request and also drops earlier images, so no old results stand under
    // the message asking for a model. A text of blanks is not empty and is sent on.
    if (modelo.isEmpty()) {
        setState(state().copyWith({.imagenes = QList<Imagen>(),
                                   .errorMessage = QStringLiteral("Por favor ingresa un modelo a buscar"),
                                   .successMessage = QString()}));
        co_return;
    }
    // An exception from the request leaves through the task before a state is set, so the previous
    // list and messages stay.
    const QList<Imagen> imagenes = co_await m_repository->getImagenes(token(), modelo);
    if (imagenes.isEmpty())
        setState(state().copyWith({.imagenes = QList<Imagen>(),
                                   .errorMessage = QStringLiteral("Noy hay imagenes para ese modelo"),
                                   .successMessage = QString()}));
    else
        setState(state().copyWith({.imagenes = imagenes, .errorMessage = QString(), .successMessage = QString()}));
}

QCoro::Task<> ImageNotifier::downloadFile(QString nombre)
{
    auto self = keepAlive(this);
    bool saved = false;
    try {
        saved = co_await m_repository->downloadImagenes(token(), nombre);
    } catch (...) {
        // A request or write that throws publishes nothing and earlier messages remain; only an
        // answer of false becomes "Error al Guardar".
        co_return;
    }
    if (saved)
        setState(state().copyWith({.errorMessage = QString(), .successMessage = QStringLiteral("Archivo Guardado")}));
    else
        setState(state().copyWith({.errorMessage = QStringLiteral("Error al Guardar"), .successMessage = QString()}));
}

const Provider<ImageNotifier> imagenesProvider =
    Provider<ImageNotifier>::autoDispose(QStringLiteral("imagenesProvider"), [](Ref &ref) {
        auto repository = std::make_shared<FichaRepositoryImpl>(ref.read(portalConfigProvider)->portalBaseUrl,
                                                                ref.read(fileDialogsProvider));
        return std::make_shared<ImageNotifier>(std::move(repository), makeKeyValueStorage(ref));
    });
