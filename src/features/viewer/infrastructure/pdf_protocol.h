#pragma once

// What the client and tezo-pdf-worker say to each other over the worker's stdin and stdout: frames
// of a length (4 bytes, little-endian), a kind (1 byte) and its fields. Either side reads the
// other's frames as untrusted: the worker works on hostile documents, and a bad frame from the
// client must not take it anywhere a bad document could not.

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace pdf_protocol {

// A request is a few numbers, a path and a search text.
constexpr qsizetype kMaxRequestBytes = 64 * 1024;
// The largest picture a page is drawn into, whatever the page or the request declares.
constexpr qint64 kMaxPixels = qint64(40) << 20;
constexpr int kMaxSide = 32768;
// A picture of kMaxPixels and its header; any other answer is far smaller.
constexpr qsizetype kMaxReplyBytes = qsizetype(4 * kMaxPixels + 1024);
constexpr qsizetype kMaxOtherReplyBytes = qsizetype(32) << 20;
// More pages than any sheet, flyer, invoice or manual has; a page tree that claims more is not believed.
constexpr int kMaxPages = 5000;
constexpr int kMaxSearchChars = 1000;

enum class RequestKind : quint8 {
    Open = 1,   // opens and measures every page
    Draw = 2,   // one page at a size in pixels
    Search = 3, // every page, in order, for a text
    Select = 4, // the text between two points of a page
    Cancel = 5, // stops the search with that id between two pages
};

struct Request {
    RequestKind kind = RequestKind::Open;
    quint64 id = 0;
    QString path;   // all but Cancel
    int page = 0;   // Draw, Select
    QSize size;     // Draw
    QPointF from;   // Select, in points
    QPointF to;     // Select
    QString text;   // Search
};

enum class ReplyKind : quint8 {
    Progress = 1,  // still at it: n pages done
    Opened = 2,    // the size of every page, in points
    Picture = 3,   // a page drawn, premultiplied ARGB32
    Found = 4,     // the places found on one page
    Selection = 5, // the rectangles and the text selected
    Done = 6,      // a search went through its pages, or was stopped
    Failed = 7,    // the document or the page could not be worked on
};

struct Reply {
    ReplyKind kind = ReplyKind::Failed;
    quint64 id = 0;
    int count = 0;              // Progress
    QList<QSizeF> pageSizes;    // Opened
    int page = 0;               // Found
    QList<QList<QRectF>> found; // Found: each place's rectangles
    QList<QRectF> rects;        // Selection
    QString text;               // Selection
    QSize size;                 // Picture
    int bytesPerLine = 0;       // Picture
    QByteArray pixels;          // Picture
};

// A frame whole, its length first.
QByteArray encode(const Request &request);
QByteArray encode(const Reply &reply);
// A frame's body (what follows its length); nothing when it is not one whole, well-formed message.
std::optional<Request> parseRequest(QByteArrayView body);
std::optional<Reply> parseReply(QByteArrayView body);

// Cuts a byte stream into frame bodies. A frame longer than `limit` breaks the stream for good:
// the side that sent it is not to be believed any more.
class FrameReader {
public:
    explicit FrameReader(qsizetype limit) : m_limit(limit) {}
    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    std::optional<QByteArray> next();
    bool broken() const { return m_broken; }
    void clear()
    {
        m_buffer.clear();
        m_start = 0;
        m_broken = false;
    }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qsizetype m_limit;
    bool m_broken = false;
};

} // namespace pdf_protocol
