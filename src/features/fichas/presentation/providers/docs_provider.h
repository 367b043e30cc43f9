#pragma once

#include "document_search.h"
#include "features/fichas/domain/entities/doc.h"

class FichasState {
    Q_GADGET
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QList<Ficha> fichas;
    QString errorMessage;
    QString successMessage;
};

struct SheetsKind {
    using State = FichasState;
    using Entry = Ficha;
    static constexpr QList<Ficha> FichasState::*list = &FichasState::fichas;
    static QString noResults() { return QStringLiteral("Noy hay fichas para ese modelo"); }
    static QCoro::Task<QList<Ficha>> find(FichaRepository &r, QString token, QString modelo)
    {
        return r.getFichas(std::move(token), std::move(modelo));
    }
    static QCoro::Task<BatchOutcome> saveAll(FichaRepository &r, QString token, QStringList nombres)
    {
        return r.downloadAll(std::move(token), std::move(nombres));
    }
    static QCoro::Task<bool> save(FichaRepository &r, QString token, QString nombre)
    {
        return r.download(std::move(token), std::move(nombre));
    }
};

class FichaNotifier : public DocumentNotifier<SheetsKind> {
    Q_OBJECT
    Q_PROPERTY(FichasState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QAbstractItemModel *rows READ rows CONSTANT)
    Q_PROPERTY(TransferMonitor *transfer READ transfer CONSTANT)
    Q_PROPERTY(QStringList failedFiles READ failedFiles NOTIFY stateChanged)
public:
    using DocumentNotifier<SheetsKind>::DocumentNotifier;

    QCoro::Task<> getfichas(QString modelo) { return search(std::move(modelo)); }

    // For screens: starts a download; its outcome arrives as state.
    Q_INVOKABLE void download(const QString &nombre) { downloadFile(nombre); }
    Q_INVOKABLE void downloadAll() { downloadAllFiles(); }
};

// Lives as long as the home page, which listens to it.
extern const Provider<FichaNotifier> fichasProvider;
