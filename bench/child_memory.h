#pragma once

// The memory of this process's children (and theirs), sampled on a thread of its own so the
// window thread pays nothing: the client's helper processes, however they are named, and
// however often they are ended and started again.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace bench {

class ChildMemory {
public:
    explicit ChildMemory(int everyMs = 20) : m_every(everyMs)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~ChildMemory() { stop(); }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    struct Peaks {
        long long largestKiB = 0; // the largest peak (VmHWM) of any one child
        long long togetherKiB = 0; // the largest sum of VmRSS over the children at one sample
        int processes = 0;         // children seen, each pid once
    };
    Peaks peaks() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Peaks p;
        p.togetherKiB = m_together;
        p.processes = int(m_largest.size());
        for (const auto &[pid, kib] : m_largest)
            p.largestKiB = std::max(p.largestKiB, kib);
        return p;
    }

private:
    static QList<qint64> childrenOf(qint64 pid)
    {
        QList<qint64> out;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(tasks + QLatin1Char('/') + tid + QStringLiteral("/children"));
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray &word : f.readAll().simplified().split(' '))
                    if (!word.isEmpty())
                        out.append(word.toLongLong());
        }
        return out;
    }
    static long long field(const QByteArray &status, const char *name)
    {
        const QByteArray key = QByteArray(name) + ':';
        for (const QByteArray &line : status.split('\n'))
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
        return 0;
    }

    void sample()
    {
        QList<qint64> pending = childrenOf(getpid());
        long long together = 0;
        std::map<qint64, long long> seen;
        while (!pending.isEmpty()) {
            const qint64 pid = pending.takeLast();
            // Between fork and exec a child still shares this process's pages and would count
            // them as its own.
            if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == m_self)
                continue;
            QFile f(QStringLiteral("/proc/%1/status").arg(pid));
            if (!f.open(QIODevice::ReadOnly))
                continue; // gone meanwhile
            const QByteArray status = f.readAll();
            together += field(status, "VmRSS");
            seen[pid] = std::max(field(status, "VmHWM"), field(status, "VmRSS"));
            pending += childrenOf(pid);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_together = std::max(m_together, together);
        for (const auto &[pid, kib] : seen)
            m_largest[pid] = std::max(m_largest[pid], kib);
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            lock.unlock();
            sample();
            lock.lock();
            m_wake.wait_for(lock, std::chrono::milliseconds(m_every), [this] { return m_stopping; });
        }
    }

    const int m_every;
    const QString m_self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    long long m_together = 0;
    std::map<qint64, long long> m_largest;
    std::thread m_thread;
};

} // namespace bench
