// Preview pictures as a hostile portal could send them: a small file that declares a huge size.

#include "fake_portal.h"
#include "hostile_png.h"
#include "app/qml/portal_image_provider.h"
#include "features/shared/infrastructure/portal/curl_transfer.h"

#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using hostile_png::blackPng;

qint64 peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

} // namespace

class PreviewPictureTest : public QObject {
    Q_OBJECT
private slots:
    // A picture is decoded at the card's size; one that declares 30,000 x 30,000 pixels (900 MB
    // once decoded, 6 MB on the wire) is refused from its header and shows the placeholder.
    void pictureBombsAreRefused_data()
    {
        QTest::addColumn<QSize>("declared");
        QTest::addColumn<QSize>("shown"); // empty: the placeholder
        QTest::newRow("an honest picture") << QSize(640, 480) << QSize(267, 200);
        QTest::newRow("30000 x 30000") << QSize(30000, 30000) << QSize();
    }
    void pictureBombsAreRefused()
    {
        QFETCH(QSize, declared);
        QFETCH(QSize, shown);
        // Qt's own limit off: only the provider stands between the picture and the memory.
        const int qtLimit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(0);
        struct Restore {
            int mb;
            ~Restore() { QImageReader::setAllocationLimit(mb); }
        } restore{qtLimit};

        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(blackPng(declared), "image/png"));
        const QByteArray url = portal.baseUrl().toUtf8() + "previews/p.png";
        const QString id = PortalImageProvider::sourceFor(url).section(QLatin1Char('/'), 3);
        QCOMPARE(PortalImageProvider::urlOf(id), url);

        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        QVERIFY2(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1, "the peak memory cannot be reset");
        clear.close();
        const qint64 before = peakKiB();
        PortalImageProvider provider;
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(200, 200)));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QVERIFY(finished.wait(60000));
        const qint64 grewMiB = (peakKiB() - before) >> 10;

        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        QCOMPARE(texture ? texture->image().size() : QSize(), shown); // no texture: the placeholder
        QCOMPARE(response->errorString().isEmpty(), shown.isValid());
        QVERIFY2(grewMiB < 100, qPrintable(QStringLiteral("%1 MiB more at the peak").arg(grewMiB)));
    }

    // A picture asked for just before a sign-out, whose fetch had not left yet, never leaves.
    void aPictureOfAnEndedSessionIsNotFetched()
    {
        FakePortal portal;
        portal.setDefault(FakeAnswer::bytes(blackPng(QSize(8, 8)), "image/png"));
        const QString id = PortalImageProvider::sourceFor(portal.baseUrl().toUtf8() + "previews/p.png").section(QLatin1Char('/'), 3);
        PortalImageProvider provider;
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, QSize(200, 200)));
        CurlTransport::shared().endSession({});
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QVERIFY(finished.wait());
        QVERIFY(!response->errorString().isEmpty());
        QCOMPARE(portal.count(), 0);

        // Asked for in the session of now, it comes.
        std::unique_ptr<QQuickImageResponse> next(provider.requestImageResponse(id, QSize(200, 200)));
        QSignalSpy done(next.get(), &QQuickImageResponse::finished);
        QVERIFY(done.wait());
        QCOMPARE(next->errorString(), QString());
        QCOMPARE(portal.count(), 1);
    }
};

QTEST_MAIN(PreviewPictureTest)
#include "preview_picture_test.moc"
