#pragma once

// Whether the window keeps drawing what its thread decides: frames are kept coming (after each
// one the next is asked for, from the window thread), and the frames counted are those whose
// scene was synchronised with the window thread. Under the threaded render loop a frame can also
// be drawn by the render thread alone (Material's BusyIndicator animates there), and such frames
// go on while the window thread is held up for seconds; counting every frameSwapped would miss
// exactly the stalls looked for. Under the basic loop every frame is synchronised.
#include "bench_support.h"

#include <QMetaObject>
#include <QQuickWindow>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace bench {

class WindowFrames {
public:
    explicit WindowFrames(QQuickWindow *window)
    {
        // Shared with the render thread's handlers, which may still run as this goes.
        auto state = m_state;
        m_synced = QObject::connect(
            window, &QQuickWindow::afterSynchronizing, window,
            [state] {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->synced = true;
            },
            Qt::DirectConnection);
        m_swapped = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [state, window] {
                {
                    std::lock_guard<std::mutex> lock(state->mutex);
                    if (!state->synced)
                        return;
                    state->synced = false;
                    state->swaps.push_back(monotonicSeconds());
                }
                QMetaObject::invokeMethod(window, &QQuickWindow::update, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        window->update();
    }
    ~WindowFrames()
    {
        QObject::disconnect(m_synced);
        QObject::disconnect(m_swapped);
    }
    WindowFrames(const WindowFrames &) = delete;
    WindowFrames &operator=(const WindowFrames &) = delete;

    // The longest wait between two window frames from the start, the wait for the first one and
    // the wait since the last one included: a window still held up counts too.
    double longestMs() const { return longest().first * 1000; }
    // How long after the start the longest wait began, in milliseconds: which step it was.
    double longestBeganMs() const { return (longest().second - m_state->from) * 1000; }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return int(m_state->swaps.size());
    }
    // The first window frame swapped after `t` (monotonic seconds); 0 while there is none.
    double firstAfter(double t) const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        const auto it = std::upper_bound(m_state->swaps.begin(), m_state->swaps.end(), t);
        return it == m_state->swaps.end() ? 0 : *it;
    }

private:
    // The longest wait in seconds, and when it began.
    std::pair<double, double> longest() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        double previous = m_state->from;
        std::pair<double, double> out {0, previous};
        for (double t : m_state->swaps) {
            if (t - previous > out.first)
                out = {t - previous, previous};
            previous = t;
        }
        const double now = monotonicSeconds();
        if (now - previous > out.first)
            out = {now - previous, previous};
        return out;
    }

    struct State {
        std::mutex mutex;
        bool synced = false;
        std::vector<double> swaps;
        double from = monotonicSeconds();
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QMetaObject::Connection m_synced, m_swapped;
};

} // namespace bench
