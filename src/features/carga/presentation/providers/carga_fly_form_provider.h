#pragma once

#include "core/qml/provider_handle.h"
#include "core/registry/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

namespace carga::fly {

class CargaFormState {
    Q_GADGET
    QML_VALUE_TYPE(cargaFlyFormState)
    Q_PROPERTY(bool isPosting MEMBER isPosting)
public:
    bool isPosting = false;

    struct Changes {
        std::optional<bool> isPosting;
    };
    CargaFormState copyWith(Changes c) const;
};

// The flyer screen's controls: one upload at a time from here, deletions unguarded.
class CargaFormNotifier : public TEZO_HOLDER_BASE(StateNotifier<CargaFormState>) {
    Q_OBJECT
    QML_NAMED_ELEMENT(CargaFlyFormNotifier)
    QML_UNCREATABLE("Holders come from the registry")
    Q_PROPERTY(carga::fly::CargaFormState state READ state NOTIFY stateChanged)
public:
    using CargaCallback = std::function<QCoro::Task<>()>;
    using DeleteCallback = std::function<QCoro::Task<bool>(QString)>;
    using DropCallback = std::function<QCoro::Task<>(QList<QUrl>)>;
    using RefuseCallback = std::function<void(QString)>;
    CargaFormNotifier(CargaCallback carga, DeleteCallback deleteFlyer, DropCallback drop = {},
                      RefuseCallback refuse = {});

    void setPosting(bool posting);
    // Posting from the press until the upload, and a reload after a success, has ended.
    QCoro::Task<> onCargaSubmit();
    // A zip dropped on the page is an upload like a pressed one; while one runs, a drop is refused.
    QCoro::Task<> onDrop(QList<QUrl> urls);
    QCoro::Task<> onDeletepress(QString name);

    // For screens: start the operation; outcomes arrive as state.
    Q_INVOKABLE void submit() { onCargaSubmit(); }
    Q_INVOKABLE void deletePress(const QString &name) { onDeletepress(name); }
    Q_INVOKABLE void drop(const QList<QUrl> &urls) { onDrop(urls); }

    static QString uploadUnderWay() { return QStringLiteral("Ya hay una carga en curso; espera a que termine"); }

private:
    CargaCallback m_carga;
    DeleteCallback m_deleteFlyer;
    DropCallback m_drop;
    RefuseCallback m_refuse;
};

} // namespace carga::fly

extern const Provider<carga::fly::CargaFormNotifier> cargaFlyFormProvider;

// A screen's handle on cargaFlyFormProvider.
class CargaFlyFormProviderRef : public ProviderHandle {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(carga::fly::CargaFormNotifier *notifier READ notifier NOTIFY notifierChanged)
public:
    explicit CargaFlyFormProviderRef(QObject *parent = nullptr) : ProviderHandle(cargaFlyFormProvider.declaration(), parent) {}
    carga::fly::CargaFormNotifier *notifier() const { return current<carga::fly::CargaFormNotifier>(); }
};
