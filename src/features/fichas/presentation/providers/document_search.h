#pragma once

#include "core/registry/latest_choice.h"
#include "core/registry/state_notifier.h"
#include "features/fichas/domain/repositories/doc_repository.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "batch_messages.h"
#include "features/shared/infrastructure/portal/transfer_monitor.h"
#include "core/qml/rows_model.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// What the sheet and image holders share: a list of files found by model, and the saving of one
// of them. Kind names the state, its list, the text for no results and the repository's calls.
template <class Kind>
class DocumentNotifier : public StateNotifier<typename Kind::State> {
public:
    using State = typename Kind::State;
    using Entry = typename Kind::Entry;

    DocumentNotifier(std::shared_ptr<FichaRepository> repository, std::shared_ptr<KeyValueStorageService> storage)
        : StateNotifier<State>(State{}), m_repository(std::move(repository)), m_storage(std::move(storage)),
          m_rows(new RowsModel({QStringLiteral("nombre"), QStringLiteral("preview")}, this)),
          m_transfer(new TransferMonitor(this))
    {
        QObject::connect(this, &StateNotifierBase::stateChanged, this, [this] { m_rows->sync(rowsOf(this->state().*Kind::list)); });
    }

    // A failed request or write says "Error al Guardar", as a closed folder dialog does.
    QCoro::Task<> downloadFile(QString nombre)
    {
        auto self = this->keepAlive(this);
        // The download as a local: GCC 12 mishandles some temporaries of a co_await expression.
        QCoro::Task<bool> download = Kind::save(*m_repository, token(), std::move(nombre));
        const DownloadMessages said = co_await downloadMessages(std::move(download));
        publish(std::nullopt, said.errorMessage, said.successMessage);
    }

    // Every file of the list on show into one folder, each name once.
    QCoro::Task<> downloadAllFiles()
    {
        auto self = this->keepAlive(this);
        QStringList nombres;
        for (const Entry &e : this->state().*Kind::list)
            if (!nombres.contains(e.nombre))
                nombres.append(e.nombre);
        if (nombres.isEmpty())
            co_return;
        const BatchOutcome outcome = co_await Kind::saveAll(*m_repository, token(), nombres);
        m_failedFiles = outcome.failed;
        const DownloadMessages said = batchMessages(outcome, outcome.failed.size());
        publish(std::nullopt, said.errorMessage, said.successMessage);
    }

    // Where this page's downloads are watched and stopped.
    TransferMonitor *transfer() const { return m_transfer; }
    // The names that the last download of several files could not save.
    QStringList failedFiles() const { return m_failedFiles; }

    // The list of the current state, for list views.
    SyncedRows *rows() const { return m_rows; }

protected:
    QCoro::Task<> search(QString modelo)
    {
        auto self = this->keepAlive(this);
        const quint64 ticket = m_latest.next();
        if (modelo.isEmpty()) {
            publish(QList<Entry>(), QStringLiteral("Por favor ingresa un modelo a buscar"), QString());
            co_return;
        }
        const QString tok = token();
        if (tok.isEmpty())
            co_return; // signed out: nothing leaves without a session
        const QList<Entry> found = co_await Kind::find(*m_repository, tok, std::move(modelo));
        if (!m_latest.isLatest(ticket))
            co_return;
        if (found.isEmpty())
            publish(QList<Entry>(), Kind::noResults(), QString());
        else
            publish(found, QString(), QString());
    }

private:
    // Every new state names both messages, so no message outlives the next operation.
    void publish(std::optional<QList<Entry>> list, QString errorMessage, QString successMessage)
    {
        State s = this->state();
        if (list)
            s.*Kind::list = std::move(*list);
        s.errorMessage = std::move(errorMessage);
        s.successMessage = std::move(successMessage);
        this->setState(std::move(s));
    }
    static QList<QVariantMap> rowsOf(const QList<Entry> &entries)
    {
        QList<QVariantMap> out;
        out.reserve(entries.size());
        for (const Entry &e : entries)
            out.append(QVariantMap{{QStringLiteral("nombre"), e.nombre}, {QStringLiteral("preview"), e.preview}});
        return out;
    }
    QString token() const { return m_storage->getValue<QString>(QStringLiteral("token")).value_or(QString()); }

    std::shared_ptr<FichaRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
    RowsModel *m_rows;
    TransferMonitor *m_transfer;
    QStringList m_failedFiles;
    LatestChoice m_latest;
};
