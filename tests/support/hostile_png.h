#pragma once

// Pictures as a hostile portal could send them: a few bytes that declare a huge picture.

#include <QByteArray>
#include <QSize>

#include <array>

namespace hostile_png {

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
inline QByteArray zlibOfZeros(qint64 size)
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

inline quint32 crc32(const QByteArray &data)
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

inline QByteArray bigEndian(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

inline QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A whole, valid gray PNG of `size` pixels, all black: every row is there for a decoder to fill.
inline QByteArray blackPng(QSize size)
{
    const QByteArray header = bigEndian(quint32(size.width())) + bigEndian(quint32(size.height()))
                              + QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit gray, no interlace
    const qint64 raw = qint64(size.height()) * (1 + size.width());      // a filter byte per row
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlibOfZeros(raw))
           + chunk("IEND", {});
}

} // namespace hostile_png
