#pragma once

// Whether a window keeps drawing: the time of every frame it shows while watched, and the longest
// wait between two of them. A window thread that waits on something shows as a long gap.

#include <QElapsedTimer>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

class FrameWatch {
public:
    // Watches from now until stop() or the end of the watch.
    explicit FrameWatch(QQuickWindow *window)
    {
        // Something always moving, so that frames come while nothing else changes. It is moved by
        // the window thread (an animator would move it on the render thread, whose frames go on
        // while the window thread is stuck).
        m_ticker = new QQuickItem(window->contentItem());
        m_ticker->setSize(QSizeF(1, 1));
        m_animation = std::make_unique<QPropertyAnimation>(m_ticker.data(), "x");
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(1000);
        m_animation->setLoopCount(-1);
        m_state->clock.start();
        // Frames are swapped on the render thread when the window has one, and that thread can
        // go on drawing what it has while the window thread is stuck: only a frame the window
        // thread was synchronised into counts.
        m_synced = QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [state = m_state] {
            std::lock_guard lock(state->mutex);
            state->synced = true;
        }, Qt::DirectConnection);
        m_connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [state = m_state] {
            const qint64 now = state->clock.elapsed();
            std::lock_guard lock(state->mutex);
            if (state->stopped || !std::exchange(state->synced, false))
                return;
            state->longest = std::max(state->longest, now - state->last);
            state->last = now;
            ++state->frames;
        }, Qt::DirectConnection);
        m_animation->start();
    }
    ~FrameWatch() { stop(); }
    FrameWatch(const FrameWatch &) = delete;
    FrameWatch &operator=(const FrameWatch &) = delete;

    // The wait since the last frame counts too: a window stuck at the end is not missed.
    void stop()
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->stopped)
                return;
            m_state->longest = std::max(m_state->longest, m_state->clock.elapsed() - m_state->last);
            m_state->stopped = true;
        }
        QObject::disconnect(m_connection);
        QObject::disconnect(m_synced);
        m_animation.reset();
        delete m_ticker.data();
    }

    // The longest wait for a frame so far, in milliseconds, the wait for the first one included.
    qint64 longestGapMs() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->stopped ? m_state->longest : std::max(m_state->longest, m_state->clock.elapsed() - m_state->last);
    }
    int frames() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->frames;
    }

private:
    // Shared with the render thread's handler, which may still run as the watch goes.
    struct State {
        QElapsedTimer clock;
        std::mutex mutex;
        qint64 last = 0;
        qint64 longest = 0;
        int frames = 0;
        bool synced = false;
        bool stopped = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QPointer<QQuickItem> m_ticker;
    std::unique_ptr<QPropertyAnimation> m_animation;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_synced;
};
