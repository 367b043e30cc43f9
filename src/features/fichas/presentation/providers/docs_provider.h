/*
 * Fits the generic DocumentNotifier to sheets. SheetsKind tells the template which state, list,
 * text and repository calls to use, and FichaNotifier opens the result to QML. A search or
 * download runs inside the template and ends in a new FichasState; the stateChanged signal then
 * refreshes the rows and the bound properties.
 */
#pragma once

#include "core/qml/provider_handle.h"
#include "document_search.h"
#include "features/fichas/domain/entities/doc.h"

// The list is not a property: QML list views take it through the holder's rows instead.
class FichasState {
    Q_GADGET
    QML_VALUE_TYPE(fichasState)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QList<Ficha> fichas;
    QString errorMessage;
    QString successMessage;
};

// Used as a template argument and through its static members, so a missing or misnamed member
// stops the build instead of failing at run time.
struct SheetsKind {
    using State = FichasState;
    using Entry = Ficha;
    // A pointer to member lets the template read and write the list as state.*Kind::list without
    // knowing that it is called fichas.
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

// rows and transfer are created once in the template's constructor, hence CONSTANT. failedFiles
// can share stateChanged because the template stores the names before it publishes the state.
class FichaNotifier : public TEZO_HOLDER_BASE(DocumentNotifier<SheetsKind>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(FichasState state READ state NOTIFY stateChanged)
    Q_PROPERTY(SyncedRows *rows READ rows CONSTANT)
    Q_PROPERTY(TransferMonitor *transfer READ transfer CONSTANT)
    Q_PROPERTY(QStringList failedFiles READ failedFiles NOTIFY stateChanged)
public:
    using DocumentNotifier<SheetsKind>::DocumentNotifier;

    // Opens the template's protected search to callers and returns its task, so the search form
    // can wait for the end.
    QCoro::Task<> getfichas(QString modelo) { return search(std::move(modelo)); }

    // For screens: starts a download; its outcome arrives as state.
    Q_INVOKABLE void download(const QString &nombre) { downloadFile(nombre); }
    // The returned task is dropped, yet the work goes on: a QCoro task starts at the call, and the
    // template keeps the holder alive until it ends.
    Q_INVOKABLE void downloadAll() { downloadAllFiles(); }
};

// Lives as long as the home page, which listens to it.
extern const Provider<FichaNotifier> fichasProvider;

// A screen's handle on fichasProvider.
class FichasProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(FichaNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit FichasProviderRef(QObject *parent = nullptr) : ProviderHandle(fichasProvider.declaration(), parent) {}
    FichaNotifier *notifier() const { return current<FichaNotifier>(); }
};
