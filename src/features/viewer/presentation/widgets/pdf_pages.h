#pragma once

#include "features/viewer/infrastructure/pdf_workers.h"

#include <QObject>
#include <QPointF>
#include <QQuickAsyncImageProvider>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

struct PdfPagesLink;
struct PdfDocumentEntry;

// One PDF for the viewer's pages: its page sizes, its text search and the text a person selects.
// All of it is asked of the PDF workers and arrives later through the event loop; the pages are
// drawn there too, by PdfPageProvider. Nothing read by a binding changes anything.
class PdfPages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY loaded)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY loaded)
    // "image://pdfpage/<serial>": page n is this with "/n" after it, drawn at the size asked.
    Q_PROPERTY(QString pageSource READ pageSource NOTIFY loaded)
    // Points of the widest and of the tallest page.
    Q_PROPERTY(QSizeF largestPage READ largestPage NOTIFY loaded)
    // The search goes through the pages in a worker; its places arrive as it goes.
    Q_PROPERTY(QString searchString READ searchString WRITE setSearchString NOTIFY searchChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY searchChanged)
    // -1 before the first place is found.
    Q_PROPERTY(int currentResult READ currentResult NOTIFY currentResultChanged)
    Q_PROPERTY(int currentResultPage READ currentResultPage NOTIFY currentResultChanged)
    // Points of the current place on its page.
    Q_PROPERTY(QRectF currentResultRect READ currentResultRect NOTIFY currentResultChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    // Text is selected, or a selection is being worked out: there is something to copy.
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    // Goes up whenever highlights or the selection change, for bindings that call the functions below.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    explicit PdfPages(QObject *parent = nullptr);
    ~PdfPages() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    int pageCount() const { return int(m_pageSizes.size()); }
    QString pageSource() const;
    QSizeF largestPage() const { return m_largest; }
    Q_INVOKABLE QSizeF pageSize(int page) const { return m_pageSizes.value(page); }

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString &text);
    bool searching() const { return m_search != 0; }
    int resultCount() const { return int(m_results.size()); }
    int currentResult() const { return m_currentResult; }
    int currentResultPage() const;
    QRectF currentResultRect() const;
    Q_INVOKABLE void searchForward();
    Q_INVOKABLE void searchBack();
    // The places found so far on a page, for drawing: their rectangles (points) into `others` and
    // `current` (the current place's), and how many places there are.
    int placesOn(int page, QList<QRectF> &others, QList<QRectF> &current) const;

    // The text between two points of one page, in points. While one selection is being worked
    // out, only the latest of those asked for meanwhile goes next.
    Q_INVOKABLE void select(int page, QPointF from, QPointF to);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE QVariantList selectionRects(int page) const;
    QString selectedText() const { return m_selectedText; }
    bool hasSelection() const { return !m_selectedText.isEmpty() || m_selecting || m_nextSelection; }
    // A selection still being worked out is copied when it arrives.
    Q_INVOKABLE void copySelection();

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
    struct SelectionAsk {
        int page = 0;
        QPointF from;
        QPointF to;
        quint64 generation = 0;
    };

    void bump();
    void stopSearch();
    void takeOutline(pdf_workers::Ticket ticket, const std::optional<QList<QSizeF>> &sizes);
    void setOutline(const QList<QSizeF> &sizes);
    void takeFound(pdf_workers::Ticket search, int page, const QList<QList<QRectF>> &places);
    void takeSearchDone(pdf_workers::Ticket search);
    void showFound();
    void askSelection();
    void takeSelection(const SelectionAsk &ask, const std::optional<std::pair<QList<QRectF>, QString>> &answer);

    std::shared_ptr<PdfPagesLink> m_link; // how answers find this object, if it is still there
    QUrl m_source;
    QString m_path;
    std::shared_ptr<PdfDocumentEntry> m_entry;
    quint64 m_serial = 0;
    QSizeF m_largest;
    QList<QSizeF> m_pageSizes;
    pdf_workers::Ticket m_opening = 0;
    QString m_searchString;
    pdf_workers::Ticket m_search = 0; // while the search goes through the pages
    QList<Result> m_results; // in page order
    QList<Result> m_arrived; // found, not yet shown
    QTimer m_showFound;
    int m_currentResult = -1;
    pdf_workers::Ticket m_selecting = 0;
    std::optional<SelectionAsk> m_nextSelection;
    quint64 m_selectionGeneration = 0; // of the latest asked for or cleared
    quint64 m_shownSelection = 0;      // of the one shown
    bool m_copyWhenSelected = false;
    int m_selectionPage = -1;
    QList<QRectF> m_selection;
    QString m_selectedText;
    int m_revision = 0;
};

// Draws page n of a PdfPages document at the size asked, in the PDF worker, with at most about
// 40 million pixels whatever the page declares. A page the worker could not draw (it hung or
// crashed on it) is not asked for again while its document is on show.
class PdfPageProvider : public QQuickAsyncImageProvider {
public:
    static constexpr const char *kName = "pdfpage";
    static constexpr qint64 kMaxPixels = qint64(40) << 20;
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
};
