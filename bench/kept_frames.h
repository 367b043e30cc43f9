#pragma once

// Frames kept coming while it lives: after every swapped frame the window is asked for the next
// one from its own thread, so a frame is late exactly when the window thread is held up. The
// time of each swap is kept; the longest gap between two is the longest the window stood still.
#include "bench_support.h"

#include <QMetaObject>
#include <QQuickWindow>

#include <algorithm>
#include <mutex>
#include <vector>

namespace bench {

class KeptFrames {
public:
    explicit KeptFrames(QQuickWindow *window) : m_window(window)
    {
        m_swapped = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_swaps.push_back(monotonicSeconds());
                }
                QMetaObject::invokeMethod(m_window, &QQuickWindow::update, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        window->update();
    }
    ~KeptFrames() { QObject::disconnect(m_swapped); }
    KeptFrames(const KeptFrames &) = delete;
    KeptFrames &operator=(const KeptFrames &) = delete;

    // Counting starts again from the next frame.
    void restart()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_swaps.clear();
        m_from = monotonicSeconds();
    }
    // The longest gap between frames since the start (or restart), the time up to now included:
    // a window that is still held up counts too.
    double longestMs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        double longest = 0, previous = m_from;
        for (double t : m_swaps) {
            longest = std::max(longest, t - previous);
            previous = t;
        }
        return std::max(longest, monotonicSeconds() - previous) * 1000;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_swaps.size());
    }
    // The first frame swapped after `t` (monotonic seconds), 0 before there is one.
    double firstSwapAfter(double t) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::upper_bound(m_swaps.begin(), m_swaps.end(), t);
        return it == m_swaps.end() ? 0 : *it;
    }

private:
    QQuickWindow *m_window;
    QMetaObject::Connection m_swapped;
    mutable std::mutex m_mutex;
    std::vector<double> m_swaps;
    double m_from = monotonicSeconds();
};

} // namespace bench
