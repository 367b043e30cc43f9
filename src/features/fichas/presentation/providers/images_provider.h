/*
 * Fits the general document search and download to images. ImagesKind names the state, the member
 * that holds the results and the repository calls, and ImageNotifier puts the QML face on the
 * DocumentNotifier built from it. Screens reach the notifier through ImagenesProviderRef, start
 * work with its methods and read the outcome from its state.
 */
#pragma once

#include "core/qml/provider_handle.h"
#include "document_search.h"
#include "features/fichas/domain/entities/image.h"

class ImagesState {
    Q_GADGET
    QML_VALUE_TYPE(imagesState)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QList<Imagen> imagenes;
    QString errorMessage;
    QString successMessage;
};

// Holds only types and static members, so it serves as a template argument and no object of it is
// needed.
struct ImagesKind {
    using State = ImagesState;
    using Entry = Imagen;
    // A pointer to a member, not to a list: it yields the images only when applied to a state, as
    // in state.*list.
    static constexpr QList<Imagen> ImagesState::*list = &ImagesState::imagenes;
    static QString noResults() { return QStringLiteral("Noy hay imagenes para ese modelo"); }
    static QCoro::Task<QList<Imagen>> find(FichaRepository &r, QString token, QString modelo)
    {
        return r.getImagenes(std::move(token), std::move(modelo));
    }
    // Takes all names in one call and reports the failed ones by name, where save answers for one
    // file with a bool.
    static QCoro::Task<BatchOutcome> saveAll(FichaRepository &r, QString token, QStringList nombres)
    {
        return r.downloadImagenesAll(std::move(token), std::move(nombres));
    }
    static QCoro::Task<bool> save(FichaRepository &r, QString token, QString nombre)
    {
        return r.downloadImagenes(std::move(token), std::move(nombre));
    }
};

class ImageNotifier : public TEZO_HOLDER_BASE(DocumentNotifier<ImagesKind>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(ImagesState state READ state NOTIFY stateChanged)
    Q_PROPERTY(SyncedRows *rows READ rows CONSTANT)
    Q_PROPERTY(TransferMonitor *transfer READ transfer CONSTANT)
    Q_PROPERTY(QStringList failedFiles READ failedFiles NOTIFY stateChanged)
public:
    using DocumentNotifier<ImagesKind>::DocumentNotifier;

    QCoro::Task<> getImagenes(QString modelo) { return search(std::move(modelo)); }

    // For screens: starts a download; its outcome arrives as state.
    Q_INVOKABLE void download(const QString &nombre) { downloadFile(nombre); }
    // Dropping the returned task does not stop the coroutine; QML simply gets nothing to wait for.
    Q_INVOKABLE void downloadAll() { downloadAllFiles(); }
};

// Lives only while the images page is shown.
extern const Provider<ImageNotifier> imagenesProvider;

// A screen's handle on imagenesProvider.
class ImagenesProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ImageNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit ImagenesProviderRef(QObject *parent = nullptr) : ProviderHandle(imagenesProvider.declaration(), parent) {}
    ImageNotifier *notifier() const { return current<ImageNotifier>(); }
};
