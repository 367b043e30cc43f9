#include "pdf_protocol.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace pdf_protocol {
namespace {

class Writer {
public:
    explicit Writer(quint8 kind) { m_bytes.append(4, '\0').append(char(kind)); }
    Writer &u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_bytes.append(b, 4);
        return *this;
    }
    Writer &u64(quint64 v)
    {
        char b[8];
        qToLittleEndian(v, b);
        m_bytes.append(b, 8);
        return *this;
    }
    Writer &i32(int v) { return u32(quint32(v)); }
    Writer &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        return u64(bits);
    }
    Writer &bytes(QByteArrayView v)
    {
        u32(quint32(v.size()));
        m_bytes.append(v);
        return *this;
    }
    Writer &text(const QString &v) { return bytes(v.toUtf8()); }
    Writer &rect(const QRectF &r) { return f64(r.x()).f64(r.y()).f64(r.width()).f64(r.height()); }
    QByteArray done()
    {
        qToLittleEndian(quint32(m_bytes.size() - 4), m_bytes.data());
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
};

// Reads fields off a body; the first field that is not there spoils the whole message.
class Reader {
public:
    explicit Reader(QByteArrayView body) : m_body(body) {}
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_body.size(); }
    quint32 u32()
    {
        if (!take(4))
            return 0;
        return qFromLittleEndian<quint32>(m_body.data() + m_at - 4);
    }
    quint64 u64()
    {
        if (!take(8))
            return 0;
        return qFromLittleEndian<quint64>(m_body.data() + m_at - 8);
    }
    quint8 u8()
    {
        if (!take(1))
            return 0;
        return quint8(m_body[m_at - 1]);
    }
    int i32() { return int(u32()); }
    // Only finite numbers: a NaN or an infinity from the other side goes no further.
    double f64()
    {
        const quint64 bits = u64();
        double v;
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v))
            m_ok = false;
        return m_ok ? v : 0;
    }
    QByteArrayView bytes()
    {
        const quint32 n = u32();
        if (!m_ok || n > quint64(m_body.size() - m_at)) {
            m_ok = false;
            return {};
        }
        m_at += n;
        return m_body.sliced(m_at - n, n);
    }
    QString text() { return QString::fromUtf8(bytes()); }
    QRectF rect()
    {
        const double x = f64(), y = f64(), w = f64(), h = f64();
        return QRectF(x, y, w, h);
    }
    // A count of items of at least `itemBytes` each, believed only when that many could follow.
    quint32 count(qsizetype itemBytes)
    {
        const quint32 n = u32();
        if (m_ok && qint64(n) * itemBytes > m_body.size() - m_at)
            m_ok = false;
        return m_ok ? n : 0;
    }

private:
    bool take(qsizetype n)
    {
        if (!m_ok || m_body.size() - m_at < n) {
            m_ok = false;
            return false;
        }
        m_at += n;
        return true;
    }

    QByteArrayView m_body;
    qsizetype m_at = 0;
    bool m_ok = true;
};

constexpr qsizetype kRectBytes = 32;

} // namespace

QByteArray encode(const Request &r)
{
    Writer w(quint8(r.kind));
    w.u64(r.id);
    switch (r.kind) {
    case RequestKind::Open:
        w.text(r.path);
        break;
    case RequestKind::Draw:
        w.text(r.path).i32(r.page).i32(r.size.width()).i32(r.size.height());
        break;
    case RequestKind::Search:
        w.text(r.path).text(r.text.left(kMaxSearchChars));
        break;
    case RequestKind::Select:
        w.text(r.path).i32(r.page).f64(r.from.x()).f64(r.from.y()).f64(r.to.x()).f64(r.to.y());
        break;
    case RequestKind::Cancel:
        break;
    }
    return w.done();
}

std::optional<Request> parseRequest(QByteArrayView body)
{
    Reader in(body);
    Request r;
    const quint8 kind = in.u8();
    r.id = in.u64();
    switch (kind) {
    case quint8(RequestKind::Open):
        r.path = in.text();
        break;
    case quint8(RequestKind::Draw): {
        r.path = in.text();
        r.page = in.i32();
        const int w = in.i32();
        const int h = in.i32();
        r.size = QSize(w, h);
        break;
    }
    case quint8(RequestKind::Search):
        r.path = in.text();
        r.text = in.text();
        break;
    case quint8(RequestKind::Select): {
        r.path = in.text();
        r.page = in.i32();
        const double x1 = in.f64(), y1 = in.f64(), x2 = in.f64(), y2 = in.f64();
        r.from = QPointF(x1, y1);
        r.to = QPointF(x2, y2);
        break;
    }
    case quint8(RequestKind::Cancel):
        break;
    default:
        return std::nullopt;
    }
    if (!in.ok() || !in.atEnd())
        return std::nullopt;
    r.kind = RequestKind(kind);
    return r;
}

QByteArray encode(const Reply &r)
{
    Writer w(quint8(r.kind));
    w.u64(r.id);
    switch (r.kind) {
    case ReplyKind::Progress:
        w.i32(r.count);
        break;
    case ReplyKind::Opened:
        w.u32(quint32(r.pageSizes.size()));
        for (const QSizeF &s : r.pageSizes)
            w.f64(s.width()).f64(s.height());
        break;
    case ReplyKind::Picture:
        w.i32(r.size.width()).i32(r.size.height()).i32(r.bytesPerLine).bytes(r.pixels);
        break;
    case ReplyKind::Found:
        w.i32(r.page).u32(quint32(r.found.size()));
        for (const QList<QRectF> &place : r.found) {
            w.u32(quint32(place.size()));
            for (const QRectF &rect : place)
                w.rect(rect);
        }
        break;
    case ReplyKind::Selection:
        w.u32(quint32(r.rects.size()));
        for (const QRectF &rect : r.rects)
            w.rect(rect);
        w.text(r.text);
        break;
    case ReplyKind::Done:
    case ReplyKind::Failed:
        break;
    }
    return w.done();
}

std::optional<Reply> parseReply(QByteArrayView body)
{
    Reader in(body);
    Reply r;
    const quint8 kind = in.u8();
    r.id = in.u64();
    switch (kind) {
    case quint8(ReplyKind::Progress):
        r.count = in.i32();
        break;
    case quint8(ReplyKind::Opened): {
        const quint32 n = in.count(16);
        if (n == 0 || n > quint32(kMaxPages))
            return std::nullopt;
        r.pageSizes.reserve(n);
        for (quint32 i = 0; i < n && in.ok(); ++i) {
            const double w = in.f64(), h = in.f64();
            if (!(w >= 1 && h >= 1 && w <= 1e6 && h <= 1e6))
                return std::nullopt;
            r.pageSizes.append(QSizeF(w, h));
        }
        break;
    }
    case quint8(ReplyKind::Picture): {
        const int w = in.i32(), h = in.i32();
        r.bytesPerLine = in.i32();
        r.pixels = in.bytes().toByteArray();
        r.size = QSize(w, h);
        // Exactly the pixels a picture of that size holds, and no picture larger than asked for.
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || qint64(w) * h > kMaxPixels
            || r.bytesPerLine < 4 * w || r.bytesPerLine > 4 * w + 64
            || qint64(r.bytesPerLine) * h != r.pixels.size())
            return std::nullopt;
        break;
    }
    case quint8(ReplyKind::Found): {
        r.page = in.i32();
        const quint32 places = in.count(4);
        for (quint32 i = 0; i < places && in.ok(); ++i) {
            const quint32 rects = in.count(kRectBytes);
            QList<QRectF> place;
            for (quint32 j = 0; j < rects && in.ok(); ++j)
                place.append(in.rect());
            r.found.append(place);
        }
        break;
    }
    case quint8(ReplyKind::Selection): {
        const quint32 rects = in.count(kRectBytes);
        for (quint32 j = 0; j < rects && in.ok(); ++j)
            r.rects.append(in.rect());
        r.text = in.text();
        break;
    }
    case quint8(ReplyKind::Done):
    case quint8(ReplyKind::Failed):
        break;
    default:
        return std::nullopt;
    }
    if (!in.ok() || !in.atEnd())
        return std::nullopt;
    r.kind = ReplyKind(kind);
    return r;
}

std::optional<QByteArray> FrameReader::next()
{
    if (m_broken || m_buffer.size() - m_start < 4)
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(m_buffer.constData() + m_start);
    if (length == 0 || qsizetype(length) > m_limit) {
        m_broken = true;
        return std::nullopt;
    }
    if (m_buffer.size() - m_start - 4 < qsizetype(length))
        return std::nullopt;
    QByteArray body = m_buffer.sliced(m_start + 4, length);
    m_start += 4 + length;
    // What was read goes once it is most of the buffer: no copying on every frame.
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > (1 << 20) && m_start > m_buffer.size() / 2) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    return body;
}

} // namespace pdf_protocol
