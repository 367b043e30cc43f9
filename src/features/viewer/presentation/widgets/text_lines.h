#pragma once

#include <QAbstractListModel>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <algorithm>

// A text as rows for a list view: one row per line, a long line in pieces of at most
// kMaxPiece characters cut after a '>' or a space where there is one. Rows are found a slice at a
// time, one slice per turn of the event loop, so an invoice of one 8 MiB line shows its first
// rows at once and the window keeps drawing while the rest are found.
//
// Places are offsets into the whole text, so the selection runs across rows and what is copied
// is the text itself, line ends included.
class TextLines : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int length READ length NOTIFY textChanged)
    // True until every row has been found.
    Q_PROPERTY(bool splitting READ splitting NOTIFY splittingChanged)
    // The fixed end of the selection and the moving one; equal when nothing is selected.
    Q_PROPERTY(int anchor READ anchor NOTIFY selectionChanged)
    Q_PROPERTY(int cursor READ cursor NOTIFY selectionChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged)
public:
    static constexpr int kMaxPiece = 2000;
    enum Role { PieceRole = Qt::DisplayRole, StartRole = Qt::UserRole };

    explicit TextLines(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int length() const { return int(m_text.size()); }
    bool splitting() const { return m_next < m_text.size(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row holding an offset (the row after, at a cut between two pieces), -1 when there is none.
    Q_INVOKABLE int rowAt(int offset) const;
    // The place one character on or back, over a line's end and a surrogate pair as one.
    Q_INVOKABLE int nextPlace(int offset) const;
    Q_INVOKABLE int previousPlace(int offset) const;

    int anchor() const { return m_anchor; }
    int cursor() const { return m_cursor; }
    int selectionStart() const { return std::min(m_anchor, m_cursor); }
    int selectionEnd() const { return std::max(m_anchor, m_cursor); }
    // The cursor moves to an offset; without `extend` the selection starts again there.
    Q_INVOKABLE void moveCursor(int offset, bool extend);
    Q_INVOKABLE void selectAll();
    // The letters and digits around an offset, within its row.
    Q_INVOKABLE void selectWord(int offset);
    QString selectedText() const;
    Q_INVOKABLE void copySelection() const;

signals:
    void textChanged();
    void splittingChanged();
    void selectionChanged();

private:
    struct Row {
        int start;
        int length;
    };
    Row row(qsizetype index) const;
    // The starts of the rows in about `budget` characters more.
    QList<int> split(qsizetype budget);
    int cutIn(qsizetype from, qsizetype limit) const;
    int clamp(int offset) const { return std::clamp(offset, 0, length()); }

    QString m_text;
    // Each row ends where the next begins, less the line's end: four bytes a row, for a text of
    // nothing but line ends too.
    QList<int> m_starts;
    qsizetype m_next = 0; // where the rows not yet found begin
    QTimer m_more;
    int m_anchor = 0;
    int m_cursor = 0;
};
