#pragma once

// Scrolls a grid from top to end one step per display frame and measures what a person sees:
// the longest interval between frames while it moves, and memory on the way.
#include "bench_support.h"

#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>

namespace bench {

// Frame intervals, taken where frames are swapped (the render thread when there is one).
struct FrameClock {
    std::atomic<bool> counting {false};
    std::atomic<bool> restart {true};
    std::atomic<int> frames {0};
    std::atomic<double> longest {0};
    std::atomic<double> lastSwap {0};
    double previous = 0;
    QMetaObject::Connection connection;

    ~FrameClock() { QObject::disconnect(connection); }
    void attach(QQuickWindow *window)
    {
        connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                const double now = bench::monotonicSeconds();
                lastSwap = now;
                if (!counting || restart.exchange(false)) {
                    previous = counting ? now : 0;
                    return;
                }
                if (previous > 0 && now - previous > longest)
                    longest = now - previous;
                previous = now;
                ++frames;
            },
            Qt::DirectConnection);
    }
};

// Peak RSS from here on: the kernel forgets the earlier peak.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct ScrollResult {
    bool ok = false;
    double seconds = 0, longestFrame = 0, longestTick = 0;
    int frames = 0;
    long long mostRss = 0;
};

// `finished` tells, at the end of what is loaded, that no more rows will come.
inline ScrollResult scrollToEnd(QQuickWindow *window, QQuickItem *grid, double step, std::function<bool()> finished)
{
    FrameClock clock;
    clock.attach(window);
    ScrollResult r;
    double lastTick = 0;
    r.mostRss = statusKiB("VmRSS");
    const double t0 = monotonicSeconds();
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const double now = monotonicSeconds();
        const qreal end = grid->property("contentHeight").toReal() - grid->height() + grid->property("originY").toReal();
        const qreal y = grid->property("contentY").toReal();
        r.mostRss = std::max(r.mostRss, statusKiB("VmRSS"));
        if (y < end - 0.5) {
            if (clock.counting && lastTick > 0)
                r.longestTick = std::max(r.longestTick, now - lastTick);
            if (!clock.counting) {
                clock.restart = true;
                clock.counting = true;
            }
            lastTick = now;
            grid->setProperty("contentY", std::min(y + step, end));
            return;
        }
        // At the end: waiting for the next page is the network's time, not a frame.
        clock.counting = false;
        lastTick = 0;
        if (finished())
            loop.quit();
        else if (now - t0 > 900)
            loop.exit(1);
    });
    ticks.start(16);
    r.ok = loop.exec() == 0;
    ticks.stop();
    r.seconds = monotonicSeconds() - t0;
    r.longestFrame = clock.longest;
    r.frames = clock.frames;
    return r;
}

inline void printScroll(const ScrollResult &r, long long firstPageRss)
{
    std::printf("ok=%d\nseconds=%.1f\nframes=%d\nlongest_frame_ms=%.1f\nlongest_tick_ms=%.1f\n"
                "first_page_rss_kib=%lld\npeak_kib=%lld\nmost_rss_kib=%lld\n",
                r.ok ? 1 : 0, r.seconds, r.frames, r.longestFrame * 1000, r.longestTick * 1000, firstPageRss,
                statusKiB("VmHWM"), r.mostRss);
    std::fflush(stdout);
}

} // namespace bench
