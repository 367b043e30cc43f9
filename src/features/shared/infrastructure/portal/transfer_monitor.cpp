/*
 * Measures a set of transfers as one stretch of activity. track or beginBatch opens the stretch
 * when nothing is active; the timer then calls refresh, which samples the byte sum and emits
 * changed, and the getters work out their figures from the live counters when read. untrack moves
 * an exchange's bytes into the ended sums, so the amount done does not drop when it leaves. The
 * stretch lasts while an exchange is live or a batch is open, and settle closes it when neither
 * remains.
 */
#include "transfer_monitor.h"

#include <algorithm>
#include <cmath>

namespace {

// The rate is taken over the last few seconds: steady enough to read, quick to follow a change.
constexpr qint64 kRateWindowMs = 3000;
// A shorter span leaves the last rate standing: 64 KB seen over 10 ms would read as more than 6
// MB/s. It also keeps a lone sample, whose span is zero, out of the division.
constexpr qint64 kMinRateSpanMs = 200;

struct Unit {
    double divisor;
    const char *name;
};

Unit unitFor(qint64 bytes)
{
    if (bytes >= (qint64(1) << 30))
        return {double(qint64(1) << 30), "GB"};
    if (bytes >= (1 << 20))
        return {double(1 << 20), "MB"};
    if (bytes >= 1024)
        return {1024.0, "KB"};
    return {1.0, "B"};
}

// One decimal while the number is small, so a change can be seen; none after.
QString number(double value, bool decimals)
{
    // Rounding down shows 511.9 of 512 MB as 511, not as whole.
    return decimals ? QString::number(value, 'f', 1) : QString::number(qint64(std::floor(value)));
}

} // namespace

TransferMonitor::TransferMonitor(QObject *parent) : QObject(parent)
{
    m_tick.setInterval(kRefreshMs);
    connect(&m_tick, &QTimer::timeout, this, &TransferMonitor::refresh);
}

TransferMonitor::~TransferMonitor() = default;

// A new stretch of activity counts from nothing.
void TransferMonitor::startStretch()
{
    // Sample times are read from this clock, so the old samples must go when it restarts.
    m_since.start();
    m_samples.clear();
    m_endedBytes = 0;
    m_endedTotal = 0;
    m_rate = 0;
    m_tick.start();
    // What is saved now belongs to the message of that save, not to what this stretch ends with.
    if (!m_savedPath.isEmpty()) {
        m_savedPath.clear();
        m_savedIsFolder = false;
        emit savedChanged();
    }
}

void TransferMonitor::noteSaved(const QString &path, bool isFolder)
{
    m_savedPath = path;
    m_savedIsFolder = isFolder;
    ++m_savedSerial;
    emit savedChanged();
}

std::shared_ptr<TransferMonitor::Counters> TransferMonitor::track(std::function<void()> abort)
{
    // Asked before the append, which by itself makes active() true.
    if (!active())
        startStretch();
    auto counters = std::make_shared<Counters>();
    m_live.append(Live{counters, std::move(abort)});
    return counters;
}

void TransferMonitor::untrack(const std::shared_ptr<Counters> &counters)
{
    const auto it = std::find_if(m_live.begin(), m_live.end(), [&](const Live &l) { return l.counters == counters; });
    // A second untrack of the same counters ends here, so their bytes are not added twice.
    if (it == m_live.end())
        return;
    m_endedBytes += counters->done;
    // An exchange of unknown total counts for what it moved: 300 done with total 0 adds 300.
    m_endedTotal += std::max(counters->total, counters->done);
    m_live.erase(it);
    settle();
}

void TransferMonitor::beginBatch(int files)
{
    if (!active())
        startStretch();
    // A count above zero is what marks a batch as open, and percent divides by it, so zero files
    // become 1.
    m_batchFiles = std::max(files, 1);
    m_batchEnded = 0;
}

void TransferMonitor::fileEnded()
{
    if (m_batchFiles > 0)
        m_batchEnded = std::min(m_batchEnded + 1, m_batchFiles);
}

void TransferMonitor::endBatch()
{
    m_batchFiles = 0;
    m_batchEnded = 0;
    settle();
}

void TransferMonitor::cancel()
{
    // Raised before the aborts, so a batch worker that an abort wakes already finds itself stopped
    // and takes no next file.
    ++m_cancelSerial;
    // An abort may come back here to untrack its exchange.
    const QList<Live> live = m_live;
    for (const Live &l : live)
        if (l.abort)
            l.abort();
}

void TransferMonitor::settle()
{
    if (active())
        return;
    m_tick.stop();
    m_samples.clear();
    m_rate = 0;
    if (m_shown) {
        m_shown = false;
        emit changed();
    }
}

void TransferMonitor::refresh()
{
    // Before the first stretch the clock has not been started, and its elapsed time would mean
    // nothing.
    if (!active())
        return;
    const qint64 now = m_since.elapsed();
    m_shown = now >= m_showAfterMs;
    m_samples.emplace_back(now, doneBytes());
    // Two samples stay whatever their age: after a 5 s stall the rate is taken across that gap.
    while (m_samples.size() > 2 && now - m_samples.front().first > kRateWindowMs)
        m_samples.pop_front();
    const auto &[t0, b0] = m_samples.front();
    const auto &[t1, b1] = m_samples.back();
    if (t1 - t0 >= kMinRateSpanMs)
        m_rate = double(b1 - b0) * 1000.0 / double(t1 - t0);
    emit changed();
}

qint64 TransferMonitor::doneBytes() const
{
    qint64 done = m_endedBytes;
    for (const Live &l : m_live)
        done += l.counters->done;
    return done;
}

qint64 TransferMonitor::totalBytes() const
{
    qint64 total = m_endedTotal;
    for (const Live &l : m_live) {
        if (l.counters->total <= 0)
            return 0;
        total += l.counters->total;
    }
    return total;
}

int TransferMonitor::percent() const
{
    if (m_batchFiles > 0) {
        // Ended files count whole, saved or not, and live ones by their share: 2 ended of 4 with
        // one at half gives 2.5 * 100 / 4, cut to 62. A live file of unknown total adds nothing.
        double files = m_batchEnded;
        for (const Live &l : m_live)
            if (l.counters->total > 0)
                files += double(std::min(l.counters->done, l.counters->total)) / double(l.counters->total);
        return std::clamp(int(files * 100.0 / m_batchFiles), 0, 100);
    }
    const qint64 total = totalBytes();
    if (total <= 0)
        return -1;
    return std::clamp(int(doneBytes() * 100 / total), 0, 100);
}

QString TransferMonitor::amountText() const
{
    if (m_batchFiles > 0)
        return QStringLiteral("%1 de %2 archivos, %3").arg(m_batchEnded).arg(m_batchFiles).arg(bytesText(doneBytes()));
    const qint64 total = totalBytes();
    return total > 0 ? ofText(doneBytes(), total) : bytesText(doneBytes());
}

QString TransferMonitor::rateText() const
{
    return m_rate > 0 ? bytesText(qint64(m_rate)) + QStringLiteral("/s") : QString();
}

QString TransferMonitor::remainingText() const
{
    if (m_rate <= 0)
        return QString();
    qint64 left = 0;
    if (m_batchFiles > 0) {
        // Files still to come are taken to be as large as those already saved.
        if (m_batchEnded == 0)
            return QString();
        qint64 liveDone = 0;
        for (const Live &l : m_live)
            liveDone += l.counters->done;
        // With 30 MB over 3 ended files of 5, each is taken as 10 MB, so 20 MB are to come; 4 MB
        // already moved by live ones leave 16.
        const double perFile = double(m_endedBytes) / m_batchEnded;
        left = std::max<qint64>(0, qint64(perFile * (m_batchFiles - m_batchEnded)) - liveDone);
    } else {
        const qint64 total = totalBytes();
        if (total <= 0)
            return QString();
        left = std::max<qint64>(0, total - doneBytes());
    }
    return remainingFor(qint64(std::ceil(double(left) / m_rate)));
}

QString TransferMonitor::bytesText(qint64 bytes)
{
    const Unit unit = unitFor(bytes);
    // 1536 gives "1.5 KB" and 10240 gives "10 KB"; plain bytes take no decimal.
    const double value = double(bytes) / unit.divisor;
    return number(value, unit.divisor > 1 && value < 10) + QLatin1Char(' ') + QLatin1String(unit.name);
}

QString TransferMonitor::ofText(qint64 done, qint64 total)
{
    const Unit unit = unitFor(total);
    // The total decides for both numbers: 300 KB of 2 MB reads "0.3 de 2.0 MB".
    const bool decimals = unit.divisor > 1 && double(total) / unit.divisor < 10;
    return QStringLiteral("%1 de %2 %3")
        .arg(number(double(done) / unit.divisor, decimals), number(double(total) / unit.divisor, decimals),
             QLatin1String(unit.name));
}

QString TransferMonitor::remainingFor(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 1);
    if (seconds < 60)
        return QStringLiteral("Quedan %1 s").arg(seconds);
    if (seconds < 3600) {
        const qint64 s = seconds % 60;
        return s ? QStringLiteral("Quedan %1 min %2 s").arg(seconds / 60).arg(s)
                 : QStringLiteral("Quedan %1 min").arg(seconds / 60);
    }
    // From an hour up the seconds are dropped: 3725 gives 1 h 2 min.
    const qint64 m = (seconds % 3600) / 60;
    return m ? QStringLiteral("Quedan %1 h %2 min").arg(seconds / 3600).arg(m)
             : QStringLiteral("Quedan %1 h").arg(seconds / 3600);
}
