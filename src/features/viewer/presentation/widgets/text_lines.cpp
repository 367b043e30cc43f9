#include "text_lines.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Characters looked through per turn of the event loop: the first slice is found before the
// first frame, the others take about a millisecond each.
constexpr qsizetype kFirstSlice = 64 * 1024;
constexpr qsizetype kSlice = 512 * 1024;

bool inWord(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}

} // namespace

TextLines::TextLines(QObject *parent)
    : QAbstractListModel(parent)
{
    m_more.setInterval(0);
    connect(&m_more, &QTimer::timeout, this, [this] {
        const QList<int> found = split(kSlice);
        if (!found.isEmpty()) {
            beginInsertRows({}, int(m_starts.size()), int(m_starts.size() + found.size()) - 1);
            m_starts.append(found);
            endInsertRows();
        }
        if (!splitting()) {
            m_more.stop();
            emit splittingChanged();
        }
    });
}

void TextLines::setText(const QString &text)
{
    if (text == m_text)
        return;
    const bool wasSplitting = splitting();
    m_more.stop();
    beginResetModel();
    m_text = text;
    m_next = 0;
    m_starts = split(kFirstSlice);
    m_anchor = m_cursor = 0;
    endResetModel();
    emit textChanged();
    emit selectionChanged();
    if (splitting())
        m_more.start();
    if (wasSplitting != splitting())
        emit splittingChanged();
}

QList<int> TextLines::split(qsizetype budget)
{
    QList<int> starts;
    const QChar *text = m_text.constData();
    const qsizetype size = m_text.size();
    const qsizetype stop = std::min(size, m_next + budget);
    qsizetype at = m_next;
    while (at < size && at < stop) {
        starts.append(int(at));
        // A line as long as a piece is still one row.
        const qsizetype limit = std::min(size, at + kMaxPiece + 1);
        qsizetype end = at;
        while (end < limit && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        if (end < limit)
            at = end + (text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n' ? 2 : 1);
        else if (limit == size && end - at <= kMaxPiece)
            at = size;
        else
            at = cutIn(at, at + kMaxPiece);
    }
    m_next = at;
    return starts;
}

// A row runs to the next one's start (to the scan's end for the last row found), less the line
// end there: "\n", "\r\n" or "\r". A piece is never cut right after a line end.
TextLines::Row TextLines::row(qsizetype index) const
{
    const int start = m_starts.at(index);
    int end = index + 1 < m_starts.size() ? m_starts.at(index + 1) : int(m_next);
    if (end > start && m_text.at(end - 1) == u'\n') {
        --end;
        if (end > start && m_text.at(end - 1) == u'\r')
            --end;
    } else if (end > start && m_text.at(end - 1) == u'\r') {
        --end;
    }
    return {start, end - start};
}

// Where a long line is cut: after the last '>' of the piece's second half (between two tags of
// an XML written on one line), else after its last space, else at the piece's end (never inside
// a surrogate pair).
int TextLines::cutIn(qsizetype from, qsizetype limit) const
{
    const qsizetype half = from + kMaxPiece / 2;
    for (qsizetype i = limit - 1; i >= half; --i)
        if (m_text.at(i) == u'>')
            return int(i + 1);
    for (qsizetype i = limit - 1; i >= half; --i)
        if (m_text.at(i).isSpace())
            return int(i + 1);
    return int(m_text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit);
}

int TextLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_starts.size());
}

QVariant TextLines::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_starts.size())
        return {};
    const Row at = row(index.row());
    switch (role) {
    case PieceRole:
        return m_text.mid(at.start, at.length);
    case StartRole:
        return at.start;
    default:
        return {};
    }
}

QHash<int, QByteArray> TextLines::roleNames() const
{
    return {{PieceRole, "piece"}, {StartRole, "start"}};
}

int TextLines::rowAt(int offset) const
{
    if (m_starts.isEmpty())
        return -1;
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), offset);
    return std::max(0, int(after - m_starts.cbegin()) - 1);
}

int TextLines::nextPlace(int offset) const
{
    const int index = rowAt(offset);
    if (index < 0 || offset >= length())
        return length();
    const Row at = row(index);
    const int end = at.start + at.length;
    if (offset < end) {
        const bool pair = m_text.at(offset).isHighSurrogate() && offset + 1 < end && m_text.at(offset + 1).isLowSurrogate();
        return offset + (pair ? 2 : 1);
    }
    // Over the line's end to the next line's start.
    return index + 1 < m_starts.size() ? m_starts.at(index + 1) : clamp(offset + 1);
}

int TextLines::previousPlace(int offset) const
{
    const int index = rowAt(offset);
    if (index < 0 || offset <= 0)
        return 0;
    offset = std::min(offset, length());
    const Row at = row(index);
    if (offset > at.start + at.length)
        return at.start + at.length;
    if (offset == at.start) {
        if (index == 0)
            return 0;
        const Row before = row(index - 1);
        // Back over a line's end; between two pieces of one line, into the piece before.
        if (before.start + before.length < offset)
            return before.start + before.length;
    }
    const bool pair = offset >= 2 && m_text.at(offset - 1).isLowSurrogate() && m_text.at(offset - 2).isHighSurrogate();
    return offset - (pair ? 2 : 1);
}

void TextLines::moveCursor(int offset, bool extend)
{
    offset = clamp(offset);
    if (offset == m_cursor && (extend || m_anchor == m_cursor))
        return;
    m_cursor = offset;
    if (!extend)
        m_anchor = offset;
    emit selectionChanged();
}

void TextLines::selectAll()
{
    m_anchor = 0;
    m_cursor = length();
    emit selectionChanged();
}

void TextLines::selectWord(int offset)
{
    const int index = rowAt(offset);
    if (index < 0)
        return;
    const Row at = row(index);
    offset = std::clamp(offset, at.start, at.start + at.length);
    int begin = offset;
    int end = offset;
    while (begin > at.start && inWord(m_text.at(begin - 1)))
        --begin;
    while (end < at.start + at.length && inWord(m_text.at(end)))
        ++end;
    // On a sign or a space: that one character.
    if (begin == end && end < at.start + at.length)
        end = nextPlace(end);
    m_anchor = begin;
    m_cursor = end;
    emit selectionChanged();
}

QString TextLines::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

void TextLines::copySelection() const
{
    if (selectionEnd() > selectionStart())
        QGuiApplication::clipboard()->setText(selectedText());
}
