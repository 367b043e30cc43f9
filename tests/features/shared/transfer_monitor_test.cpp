#include "features/shared/infrastructure/portal/transfer_monitor.h"

#include <QSignalSpy>
#include <QTest>

// The texts a person reads beside the progress bar.
class TransferMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void amounts_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total"); // 0: unknown
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(900) << qint64(0) << "900 B";
        QTest::newRow("kilobytes, unknown total") << qint64(512 * 1024) << qint64(0) << "512 KB";
        QTest::newRow("small megabytes keep a decimal") << qint64(1536 * 1024) << qint64(0) << "1.5 MB";
        QTest::newRow("of a total in megabytes") << (qint64(143) << 20) << (qint64(512) << 20) << "143 de 512 MB";
        QTest::newRow("of a small total") << (qint64(700) << 10) << (qint64(3) << 20) << "0.7 de 3.0 MB";
        QTest::newRow("of a total in gigabytes") << (qint64(1) << 29) << (qint64(1) << 30) << "0.5 de 1.0 GB";
        QTest::newRow("nothing yet") << qint64(0) << (qint64(20) << 20) << "0 de 20 MB";
    }
    void amounts()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(total > 0 ? TransferMonitor::ofText(done, total) : TransferMonitor::bytesText(done), text);
    }

    void timeLeft_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("under a second") << qint64(0) << "Quedan 1 s";
        QTest::newRow("seconds") << qint64(42) << "Quedan 42 s";
        QTest::newRow("minutes and seconds") << qint64(125) << "Quedan 2 min 5 s";
        QTest::newRow("whole minutes") << qint64(180) << "Quedan 3 min";
        QTest::newRow("hours") << qint64(3 * 3600 + 10 * 60 + 7) << "Quedan 3 h 10 min";
    }
    void timeLeft()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(TransferMonitor::remainingFor(seconds), text);
    }

    // Two downloads at once: one total for both, unknown while one of them has none; a cancel
    // reaches every one.
    void severalTransfersAddUp()
    {
        TransferMonitor m;
        int aborted = 0;
        auto a = m.track([&] { ++aborted; });
        auto b = m.track([&] { ++aborted; });
        a->done = 10 << 20;
        a->total = 40 << 20;
        b->done = 0;
        b->total = 0;
        QCOMPARE(m.percent(), -1);
        QCOMPARE(m.amountText(), QStringLiteral("10 MB"));
        b->total = 10 << 20;
        QCOMPARE(m.percent(), 20);
        QCOMPARE(m.amountText(), QStringLiteral("10 de 50 MB"));
        m.cancel();
        QCOMPARE(aborted, 2);
        m.untrack(a);
        QVERIFY(m.active());
        m.untrack(b);
        QVERIFY(!m.active());
        QVERIFY(!m.shown());
    }

    // The bar waits out its delay before it shows, so a quick transfer never flashes it; it goes
    // when the last transfer ends. The clock is the monitor's own, so the delays here are either
    // far longer than the test or nothing.
    void barShowsOnlyAfterItsDelay()
    {
        TransferMonitor quick;
        quick.setShowAfterMs(3600 * 1000);
        auto q = quick.track({});
        quick.refresh();
        QVERIFY(quick.active());
        QVERIFY(!quick.shown());
        quick.untrack(q);

        TransferMonitor slow;
        slow.setShowAfterMs(0);
        QSignalSpy changes(&slow, &TransferMonitor::changed);
        auto s = slow.track({});
        QVERIFY(!slow.shown());
        slow.refresh();
        QVERIFY(slow.shown());
        slow.untrack(s);
        QVERIFY(!slow.shown());
        QVERIFY(changes.count() >= 2);
    }

    // What a save left is told with its own message: the next stretch of transfers (one file or
    // a batch) takes it away, so that stretch's ending never offers it.
    void aSaveIsNotedUntilTheNextTransfersBegin()
    {
        TransferMonitor m;
        QSignalSpy noted(&m, &TransferMonitor::savedChanged);
        auto running = m.track({});
        m.noteSaved(QStringLiteral("/home/ana/Descargas/PX-1.pdf"), false);
        QCOMPARE(m.savedPath(), QStringLiteral("/home/ana/Descargas/PX-1.pdf"));
        QVERIFY(!m.savedIsFolder());
        QCOMPARE(m.savedSerial(), 1);
        QCOMPARE(noted.count(), 1);
        // Another exchange of the same stretch leaves it: its save was already under way.
        auto other = m.track({});
        QCOMPARE(m.savedPath(), QStringLiteral("/home/ana/Descargas/PX-1.pdf"));
        m.untrack(running);
        m.untrack(other);
        QCOMPARE(m.savedPath(), QStringLiteral("/home/ana/Descargas/PX-1.pdf"));

        auto next = m.track({});
        QCOMPARE(m.savedPath(), QString());
        QCOMPARE(noted.count(), 2);
        m.untrack(next);

        m.noteSaved(QStringLiteral("/home/ana/Facturas"), true);
        QVERIFY(m.savedIsFolder());
        QCOMPARE(m.savedSerial(), 2);
        m.beginBatch(3);
        QCOMPARE(m.savedPath(), QString());
        QVERIFY(!m.savedIsFolder());
        QCOMPARE(m.savedSerial(), 2);
        m.endBatch();
    }
};

QTEST_MAIN(TransferMonitorTest)
#include "transfer_monitor_test.moc"
