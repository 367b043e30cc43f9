/*
 * Uploads a one-gibibyte file through the real repository and compares the process's peak memory
 * before and after. The portal must still report a single part of the full size, so a truncated
 * upload cannot pass as a frugal one.
 */
#include "fake_dialogs.h"
#include "fake_portal.h"
#include "features/carga/infrastructure/repositories/carga_repository_impl.h"
#include "run_to_end.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Peak resident memory of this process so far, in KiB.
qint64 peakResidentKiB()
{
    // Linux reports the peak in a line like "VmHWM: 5120 kB", from which 5120 is returned. The
    // result is -1 if the file or the line is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

class CargaLargeUploadTest : public QObject {
    Q_OBJECT
private slots:
    // The zip is streamed from disk: peak memory grows by far less than the file's size.
    void aGibibyteZipIsStreamed()
    {
        constexpr qint64 size = qint64(1) << 30;
        QTemporaryDir dir;
        const QString path = dir.filePath("grande.zip");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(size)); // sparse: no disk blocks, reads as zeros
        }
        FakePortal portal;
        // The portal lives in this process, so a body kept by it would count towards the peak
        // measured here.
        portal.setKeepBodies(false);
        portal.on("POST", "/vendrales/upload-flyers-zip", FakeAnswer::json("{}"));
        auto dialogs = std::make_shared<FakeDialogs>();
        dialogs->fileAnswers = {path};
        carga::CargaRepositoryImpl repo(portal.baseUrl(), dialogs);

        const qint64 before = peakResidentKiB();
        QVERIFY(before > 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(runToEnd(repo.cargaFlyers(QStringLiteral("tok"))), true);
        // The peak never falls, so even a brief spike during the upload stays visible afterwards.
        const qint64 grown = peakResidentKiB() - before;
        qInfo("uploaded %lld MiB in %lld ms; peak memory grew by %lld KiB", size >> 20, clock.elapsed(), grown);

        QCOMPARE(portal.count(), 1);
        const FakeRequest r = portal.last();
        QCOMPARE(r.parts.size(), 1);
        QCOMPARE(r.parts[0].fileName, QByteArray("grande.zip"));
        QCOMPARE(r.parts[0].size, size);
        // The limit is 128 MiB, an eighth of the file's 1024 MiB.
        QVERIFY2(grown < 128 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 KiB").arg(grown)));
    }
};

QTEST_GUILESS_MAIN(CargaLargeUploadTest)
#include "carga_large_upload_test.moc"
