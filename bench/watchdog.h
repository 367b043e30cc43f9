#pragma once

// Ends the benchmark program when the window thread has not come back in time: a document that
// holds the window for minutes is a figure ("stuck"), not a run to wait for. It runs on a thread
// of its own, since the window thread is the one that is held up.
#include "bench_support.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace bench {

class Watchdog {
public:
    // From now on, `seconds` at most; then "stuck=1" and the seconds it waited are printed and the
    // process ends with status 3.
    explicit Watchdog(int seconds)
    {
        const double from = monotonicSeconds();
        m_thread = std::thread([this, seconds, from] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                return;
            std::printf("stuck=1\nstuck_s=%.1f\n", monotonicSeconds() - from);
            std::fflush(stdout);
            ::_exit(3);
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace bench
