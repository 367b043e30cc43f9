#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/latest_choice.h"
#include "core/registry/state_notifier.h"
#include "features/shared/infrastructure/key_value_storage_service.h"
#include "features/shared/infrastructure/portal/transfer_monitor.h"
#include "features/viewer/domain/viewer_repository.h"
#include "features/viewer/infrastructure/pdf_workers.h"

#include <QCoroTask>
#include <QUrl>

#include <memory>

class ViewerState {
    Q_GADGET
    QML_VALUE_TYPE(viewerState)
    // The name the document is saved under, and the page's title.
    Q_PROPERTY(QString fileName MEMBER fileName)
    Q_PROPERTY(bool isLoading MEMBER isLoading)
    // "pdf", "picture", "text", "unreadable" (arrived, but cannot be shown), "failed" (did not
    // arrive), "cancelled"; "" while nothing is shown.
    Q_PROPERTY(QString kind MEMBER kind)
    // The fetched bytes in the cache folder (pdf, picture).
    Q_PROPERTY(QUrl source MEMBER source)
    Q_PROPERTY(int pages MEMBER pages)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QString fileName;
    bool isLoading = false;
    QString kind;
    QUrl source;
    int pages = 0;
    QString text;
    QString errorMessage;
    QString successMessage;
};

// One document on show: fetched once into the cache folder, shown from there, saved from there
// (no second download), and removed from there when the viewer closes or the holder goes.
class ViewerNotifier : public TEZO_HOLDER_BASE(StateNotifier<ViewerState>) {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(ViewerState state READ state NOTIFY stateChanged)
    Q_PROPERTY(TransferMonitor *transfer READ transfer CONSTANT)
public:
    ViewerNotifier(std::shared_ptr<ViewerRepository> repository, std::shared_ptr<KeyValueStorageService> storage);
    ~ViewerNotifier() override;

    Q_INVOKABLE void openFicha(const QString &nombre);
    Q_INVOKABLE void openImagen(const QString &nombre);
    Q_INVOKABLE void openFlyer(const QString &nombre);
    // An invoice row's PDF or XML; false, and nothing fetched, when the row's date cannot be read.
    Q_INVOKABLE bool openFactura(const QString &fecha, const QString &clave, const QString &numero, bool xml);
    // The same document once more, after it failed to arrive.
    Q_INVOKABLE void retry();
    // Into a folder chosen now, with the messages of a download.
    Q_INVOKABLE void save();
    // Stops what is arriving and forgets what was shown, its file included.
    Q_INVOKABLE void close();

    TransferMonitor *transfer() const { return m_transfer; }

    struct Request {
        QString path;
        QString fileName;
        QString folderKind; // where "Guardar" opens the folder dialog
        bool text = false;  // shown as text when it is not a PDF
    };
    QCoro::Task<> open(Request request);
    QCoro::Task<> saveShown();

private:
    // The fetched file, removed when the last user of it (the page, a save under way) lets go.
    struct CachedFile {
        QString path;
        ~CachedFile();
    };
    void publish(ViewerState s) { setState(std::move(s)); }
    // The PDF worker's opening of a document that is no longer wanted is stopped.
    void stopOpening();
    QString token() const;

    std::shared_ptr<ViewerRepository> m_repository;
    std::shared_ptr<KeyValueStorageService> m_storage;
    TransferMonitor *m_transfer;
    Request m_request;
    std::shared_ptr<CachedFile> m_file;
    LatestChoice m_latest;
    pdf_workers::Ticket m_opening = 0;
};

// Held by the pages that open documents and by the viewer page; gone with the last of them.
extern const Provider<ViewerNotifier> viewerProvider;

class ViewerProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ViewerNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit ViewerProviderRef(QObject *parent = nullptr) : ProviderHandle(viewerProvider.declaration(), parent) {}
    ViewerNotifier *notifier() const { return current<ViewerNotifier>(); }
};
