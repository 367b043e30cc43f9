// Preview pictures as a hostile portal could send them: a small file that declares a huge size.

#include "fake_portal.h"
#include "app/qml/portal_image_provider.h"

#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <memory>

namespace {

// Bits as deflate packs them: values from the lowest bit, Huffman codes from the highest.
struct BitWriter {
    QByteArray out;
    quint64 pending = 0;
    int count = 0;
    void put(quint32 value, int bits)
    {
        pending |= quint64(value) << count;
        count += bits;
        while (count >= 8) {
            out.append(char(pending & 0xff));
            pending >>= 8;
            count -= 8;
        }
    }
    void code(quint32 value, int bits)
    {
        quint32 reversed = 0;
        for (int i = 0; i < bits; ++i)
            reversed |= ((value >> i) & 1) << (bits - 1 - i);
        put(reversed, bits);
    }
    QByteArray finish()
    {
        if (count)
            out.append(char(pending & 0xff));
        return out;
    }
};

// `size` zero bytes as a zlib stream: one literal, then copies of 258 bytes, about 1000 : 1.
QByteArray zlibOfZeros(qint64 size)
{
    BitWriter w;
    w.put(1, 1); // last block
    w.put(1, 2); // fixed codes
    const auto literalZero = [&w] { w.code(0x30, 8); };
    literalZero();
    const qint64 copies = (size - 1) / 258;
    for (qint64 i = 0; i < copies; ++i) {
        w.code(0xC5, 8); // length 258
        w.code(0, 5);    // distance 1
    }
    for (qint64 i = 0; i < (size - 1) % 258; ++i)
        literalZero();
    w.code(0, 7); // end of block
    QByteArray stream = QByteArray("\x78\x01", 2) + w.finish();
    const quint32 adler = (quint32(size % 65521) << 16) | 1u;
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.append(char((adler >> shift) & 0xff));
    return stream;
}

quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray bigEndian(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A whole, valid gray PNG of `size` pixels, all black: every row is there for a decoder to fill.
QByteArray blackPng(QSize size)
{
    const QByteArray header = bigEndian(quint32(size.width())) + bigEndian(quint32(size.height()))
                              + QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit gray, no interlace
    const qint64 raw = qint64(size.height()) * (1 + size.width());      // a filter byte per row
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlibOfZeros(raw))
           + chunk("IEND", {});
}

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
};

QTEST_MAIN(PreviewPictureTest)
#include "preview_picture_test.moc"
