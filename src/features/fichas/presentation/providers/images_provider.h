#pragma once

#include "app/registry/state_notifier.h"
#include "features/fichas/domain/entities/image.h"
#include "features/fichas/domain/repositories/doc_repository.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "rows_model.h"

#include <QCoroTask>
#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ImagesState {
    Q_GADGET
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QList<Imagen> imagenes;
    QString errorMessage;
    QString successMessage;

    struct Changes {
        std::optional<QList<Imagen>> imagenes;
        std::optional<QString> errorMessage;
        std::optional<QString> successMessage;
    };
    ImagesState copyWith(Changes c) const;

    // One {nombre, preview} row per entry, in order.
    QList<QVariantMap> rows() const;
};

class ImageNotifier : public StateNotifier<ImagesState> {
    Q_OBJECT
    Q_PROPERTY(ImagesState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
public:
    ImageNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage);

    QCoro::Task<> getImagenes(QString modelo);
    // A failed request or write ends here without a new state.
    QCoro::Task<> downloadFile(QString nombre);

    // For screens: starts a download; its outcome arrives as state.
    Q_INVOKABLE void download(const QString &nombre) { downloadFile(nombre); }

    // The list of the current state, for list views.
    QAbstractItemModel *rows() const { return m_rows; }

private:
    QString token() const;

    std::shared_ptr<FichaRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
    RowsModel *m_rows;
};

// Lives only while the images page is shown.
extern const Provider<ImageNotifier> imagenesProvider;
