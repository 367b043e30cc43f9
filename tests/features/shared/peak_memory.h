#pragma once

// How much the process's peak resident memory grew since construction, from /proc/self/status.
// The peak is reset to the present first, and memory freed before is given back, so only what
// comes after counts.

#include <QByteArray>
#include <QFile>

#include <malloc.h>

class PeakMemory {
public:
    PeakMemory()
    {
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        m_reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        m_before = kib("VmHWM:");
    }

    // False where the kernel would not reset the peak: the growth then says nothing.
    bool valid() const { return m_reset && m_before >= 0; }
    qint64 grewBytes() const { return (kib("VmHWM:") - m_before) << 10; }

    static qint64 kib(const char *field)
    {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
        return -1;
    }

private:
    bool m_reset = false;
    qint64 m_before = -1;
};
