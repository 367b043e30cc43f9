#pragma once

#include <QObject>
#include <QPointF>
#include <QQuickAsyncImageProvider>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QPdfDocument;
struct PdfSearchJob;

// One PDF for the viewer's pages: its page sizes, its text search and the text a person selects.
// The pages are drawn by PdfPageProvider from the same document, which each drawing holds for as
// long as it takes, so a page still being drawn when the viewer closes has its document.
// Nothing read by a binding changes anything: the places found change only when a search's
// answer arrives from the event loop.
class PdfPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY loaded)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY loaded)
    // "image://pdfpage/<serial>": page n is this with "/n" after it, drawn at the size asked.
    Q_PROPERTY(QString pageSource READ pageSource NOTIFY loaded)
    // Points of the widest and of the tallest page.
    Q_PROPERTY(QSizeF largestPage READ largestPage NOTIFY loaded)
    // The search goes through the pages off the window's thread; its places arrive as it goes.
    Q_PROPERTY(QString searchString READ searchString WRITE setSearchString NOTIFY searchChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY searchChanged)
    // -1 before the first place is found.
    Q_PROPERTY(int currentResult READ currentResult NOTIFY currentResultChanged)
    Q_PROPERTY(int currentResultPage READ currentResultPage NOTIFY currentResultChanged)
    // Points of the current place on its page.
    Q_PROPERTY(QRectF currentResultRect READ currentResultRect NOTIFY currentResultChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    // Goes up whenever highlights or the selection change, for bindings that call the functions below.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    explicit PdfPages(QObject *parent = nullptr);
    ~PdfPages() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    int pageCount() const;
    QString pageSource() const;
    QSizeF largestPage() const { return m_largest; }
    Q_INVOKABLE QSizeF pageSize(int page) const;

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString &text);
    bool searching() const { return m_searchJob != nullptr; }
    int resultCount() const { return int(m_results.size()); }
    int currentResult() const { return m_currentResult; }
    int currentResultPage() const;
    QRectF currentResultRect() const;
    Q_INVOKABLE void searchForward();
    Q_INVOKABLE void searchBack();
    // The places found so far on a page: each rectangle in points, the number of its place among
    // all found, and whether that place is the current one.
    Q_INVOKABLE QVariantList highlights(int page) const;

    // The text between two points of one page, in points.
    Q_INVOKABLE void select(int page, QPointF from, QPointF to);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE QVariantList selectionRects(int page) const;
    QString selectedText() const { return m_selectedText; }
    Q_INVOKABLE void copySelection() const;

    int revision() const { return m_revision; }

signals:
    void loaded();
    void searchChanged();
    void currentResultChanged();
    void selectionChanged();
    void revisionChanged();

private:
    // One place found: its page and the rectangles of its text, in points.
    struct Result {
        int page = -1;
        QList<QRectF> rects;
    };

    void bump();
    void stopSearch();
    void takeResults(const std::shared_ptr<PdfSearchJob> &job, const QList<Result> &found, bool done);
    static void runSearch(const std::shared_ptr<QPdfDocument> &document, const QString &text,
                          const std::shared_ptr<PdfSearchJob> &job);

    QUrl m_source;
    std::shared_ptr<QPdfDocument> m_document;
    quint64 m_serial = 0;
    QSizeF m_largest;
    QList<QSizeF> m_pageSizes;
    QString m_searchString;
    std::shared_ptr<PdfSearchJob> m_searchJob; // while the search goes through the pages
    QList<Result> m_results; // in page order
    int m_currentResult = -1;
    int m_selectionPage = -1;
    QList<QRectF> m_selection;
    QString m_selectedText;
    int m_revision = 0;
};

// Draws page n of a PdfPages document at the size asked, off the window's thread, with at most
// about 40 million pixels whatever the page declares.
class PdfPageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char *kName = "pdfpage";
    static constexpr qint64 kMaxPixels = qint64(40) << 20;
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};
