#pragma once

// Small measuring helpers shared by the benchmark programs.
#include <QFile>

#include <sys/resource.h>
#include <time.h>

#include <cstdlib>

namespace bench {

// The number after "field:" in one of /proc/self's files (the first word of it), or -1.
inline long long procValue(const char *file, const char *field)
{
    QFile f(QStringLiteral("/proc/self/") + QLatin1String(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A line of /proc/self/status in KiB, such as VmRSS.
inline long long statusKiB(const char *field)
{
    return procValue("status", field);
}

// A counter of /proc/self/io, such as write_bytes: what this process sent to the storage layer.
inline long long ioBytes(const char *field)
{
    return procValue("io", field);
}

inline double monotonicSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Seconds since bench_launch exec'd this process (it leaves the clock in BENCH_T0_NS).
inline double sinceLaunch()
{
    const char *t0 = std::getenv("BENCH_T0_NS");
    if (!t0)
        return -1;
    return monotonicSeconds() - double(std::strtoll(t0, nullptr, 10)) / 1e9;
}

} // namespace bench
