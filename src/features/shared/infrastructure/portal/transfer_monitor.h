#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>

#include <deque>
#include <functional>
#include <memory>

// What a page shows of its long transfers (file uploads and downloads): how much is done, of how
// much, how fast, how long is left, and a way to stop them all. The transport writes each
// exchange's byte counters as they move; they are read here a few times a second, so watching
// costs a transfer nothing.
class TransferMonitor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each page holder has its own, as its property transfer")
    // True once a transfer has run for a moment (half a second unless set), until nothing runs any more.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    // 0 to 100; -1 while the total is not known.
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText NOTIFY changed)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY changed)
    // What the page's last save put on disk, for the message that tells of it; "" when nothing
    // waits to be told. The next transfer of the page clears it, so no later message offers it.
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY savedChanged)
    Q_PROPERTY(bool savedIsFolder READ savedIsFolder NOTIFY savedChanged)
    // Goes up with every note: a relay that has already offered this note offers it no more.
    Q_PROPERTY(int savedSerial READ savedSerial NOTIFY savedChanged)
public:
    // One exchange's bytes; total 0 while it is not known.
    struct Counters {
        qint64 done = 0;
        qint64 total = 0;
    };
    static constexpr int kRefreshMs = 250;

    explicit TransferMonitor(QObject *parent = nullptr);
    ~TransferMonitor() override;

    void setShowAfterMs(int ms) { m_showAfterMs = ms; }

    // The transport's side: an exchange starts being watched; `abort` stops it at once.
    std::shared_ptr<Counters> track(std::function<void()> abort);
    void untrack(const std::shared_ptr<Counters> &counters);

    // Several files in one action: the progress counts the files as well.
    void beginBatch(int files);
    void fileEnded();
    void endBatch();

    // Stops every transfer under way, and tells a batch to start no more.
    Q_INVOKABLE void cancel();
    // Goes up by one with every cancel: an action compares it with the value it started with.
    quint64 cancelSerial() const { return m_cancelSerial; }

    bool active() const { return !m_live.isEmpty() || m_batchFiles > 0; }
    bool shown() const { return m_shown; }
    int percent() const;
    QString amountText() const;
    QString rateText() const;
    QString remainingText() const;

    // A save is done: a file (or a folder of a batch) is in place. Call it just before the holder
    // publishes the message of that save; the page's snack bar offers the path with that message.
    void noteSaved(const QString &path, bool isFolder);
    QString savedPath() const { return m_savedPath; }
    bool savedIsFolder() const { return m_savedIsFolder; }
    int savedSerial() const { return m_savedSerial; }

    // Moves the clock by hand (tests and benchmarks read what a person would see).
    void refresh();

    // "512 KB", "1.5 MB", "143 MB", "2.1 GB".
    static QString bytesText(qint64 bytes);
    // "143 de 512 MB": both in the unit of the total.
    static QString ofText(qint64 done, qint64 total);
    // "Quedan 2 min 5 s".
    static QString remainingFor(qint64 seconds);

signals:
    void changed();
    void savedChanged();

private:
    struct Live {
        std::shared_ptr<Counters> counters;
        std::function<void()> abort;
    };
    qint64 doneBytes() const;
    // Zero while any running exchange has no known total.
    qint64 totalBytes() const;
    void startStretch();
    void settle();

    QList<Live> m_live;
    qint64 m_endedBytes = 0;  // of exchanges already over, in this stretch of activity
    qint64 m_endedTotal = 0;
    int m_batchFiles = 0;
    int m_batchEnded = 0;
    quint64 m_cancelSerial = 0;
    bool m_shown = false;
    int m_showAfterMs = 500;
    double m_rate = 0; // bytes per second
    QElapsedTimer m_since;
    std::deque<std::pair<qint64, qint64>> m_samples; // (ms since start, bytes done)
    QTimer m_tick;
    QString m_savedPath;
    bool m_savedIsFolder = false;
    int m_savedSerial = 0;
};
