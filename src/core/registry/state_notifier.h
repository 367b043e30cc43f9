#pragma once

#include "registry.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <memory>
#include <utility>

// The two texts a state may carry for the snack bar; both empty where a state has none.
class HolderMessages {
    Q_GADGET
    QML_VALUE_TYPE(holderMessages)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
    Q_PROPERTY(QString successMessage MEMBER successMessage)
public:
    QString errorMessage;
    QString successMessage;
};

// Owns a state record and publishes each new one; every publication counts, equal values included.
class StateNotifierBase : public QObject, public Disposable, public std::enable_shared_from_this<StateNotifierBase> {
    Q_OBJECT
    QML_NAMED_ELEMENT(StateHolder)
    QML_UNCREATABLE("Holders come from the registry")
    // The current state's texts, for the one piece of QML that shows them.
    Q_PROPERTY(HolderMessages messages READ messages NOTIFY stateChanged)
public:
    explicit StateNotifierBase(QObject *parent = nullptr);
    ~StateNotifierBase() override;

    void dispose() override { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

    // Sign-out: every holder alive now falls silent, states and signals alike. Its work was cut
    // off with the session, and the pages of the next one (the login page first) hear none of it.
    static void endSession();
    // For a holder that lives through sign-outs (the session's own; the registry's kept entries).
    void spanSessions() { m_spansSessions = true; }

    virtual HolderMessages messages() const { return {}; }

    // Holds the notifier alive for the duration of an operation that waits.
    template <class Self>
    std::shared_ptr<Self> keepAlive(Self *self)
    {
        return std::static_pointer_cast<Self>(self->shared_from_this());
    }

signals:
    void stateChanged();

protected:
    bool speaks() const { return !m_disposed && !m_silenced; }

private:
    bool m_disposed = false;
    bool m_spansSessions = false;
    bool m_silenced = false;
};

// A holder's class head names its base through this: moc cannot read a class template, so the
// QML tools are shown the one QObject base every holder shares, which is what QML can use.
#ifdef Q_MOC_RUN
#define TEZO_HOLDER_BASE(...) StateNotifierBase
#else
#define TEZO_HOLDER_BASE(...) __VA_ARGS__
#endif

template <class State>
class StateNotifier : public StateNotifierBase {
public:
    explicit StateNotifier(State initial, QObject *parent = nullptr) : StateNotifierBase(parent), m_state(std::move(initial)) {}

    const State &state() const { return m_state; }

    HolderMessages messages() const override
    {
        HolderMessages m;
        if constexpr (requires { m_state.errorMessage; })
            m.errorMessage = m_state.errorMessage;
        if constexpr (requires { m_state.successMessage; })
            m.successMessage = m_state.successMessage;
        return m;
    }

protected:
    // A disposed notifier's late results are dropped without a trace, and so are those of a
    // session that has ended.
    void setState(State s)
    {
        if (!speaks())
            return;
        m_state = std::move(s);
        emit stateChanged();
    }

private:
    State m_state;
};
