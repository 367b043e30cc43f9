#pragma once

#include "registry.h"

#include <QObject>

#include <memory>
#include <utility>

// Owns a state record and publishes each new one; every publication counts, equal values included.
class StateNotifierBase : public QObject, public Disposable, public std::enable_shared_from_this<StateNotifierBase> {
    Q_OBJECT
public:
    using QObject::QObject;

    void dispose() override { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

    // Holds the notifier alive for the duration of an operation that waits.
    template <class Self>
    std::shared_ptr<Self> keepAlive(Self *self)
    {
        return std::static_pointer_cast<Self>(self->shared_from_this());
    }

signals:
    void stateChanged();

private:
    bool m_disposed = false;
};

template <class State>
class StateNotifier : public StateNotifierBase {
public:
    explicit StateNotifier(State initial, QObject *parent = nullptr) : StateNotifierBase(parent), m_state(std::move(initial)) {}

    const State &state() const { return m_state; }

protected:
    // A disposed notifier's late results are dropped without a trace.
    void setState(State s)
    {
        if (isDisposed())
            return;
        m_state = std::move(s);
        emit stateChanged();
    }

private:
    State m_state;
};
