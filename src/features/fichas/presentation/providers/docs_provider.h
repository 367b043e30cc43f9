#pragma once

#include "app/registry/state_notifier.h"
#include "features/fichas/domain/entities/doc.h"
#include "features/fichas/domain/repositories/doc_repository.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "rows_model.h"

#include <QCoroTask>
#include <QList>
#include <QVariantMap>

#include <memory>
#include <optional>

class FichasState {
    Q_GADGET
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QList<Ficha> fichas;
    QString errorMessage;
    QString successMessage;

    struct Changes {
        std::optional<QList<Ficha>> fichas;
        std::optional<QString> errorMessage;
        std::optional<QString> successMessage;
    };
    FichasState copyWith(Changes c) const;

    // One {nombre, preview} row per entry, in order.
    QList<QVariantMap> rows() const;
};

class FichaNotifier : public StateNotifier<FichasState> {
    Q_OBJECT
    Q_PROPERTY(FichasState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
public:
    FichaNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage);

    QCoro::Task<> getfichas(QString modelo);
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

// Lives as long as the home page, which listens to it.
extern const Provider<FichaNotifier> fichasProvider;
