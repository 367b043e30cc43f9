#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "pdf_pages.h"

// The places a search found on one page, drawn as one item: a page of small print can hold tens
// of thousands of them, far too many for an item each.
class PdfHighlights : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PdfPages *pages READ pages WRITE setPages NOTIFY pagesChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    // How many places are drawn, and how many of them are the current one (0 or 1).
    Q_PROPERTY(int places READ places NOTIFY placesChanged)
    Q_PROPERTY(int currentPlaces READ currentPlaces NOTIFY placesChanged)
    // Where the current place is drawn, in this item.
    Q_PROPERTY(QRectF currentBounds READ currentBounds NOTIFY placesChanged)
public:
    explicit PdfHighlights(QQuickItem *parent = nullptr);

    PdfPages *pages() const { return m_pages; }
    void setPages(PdfPages *pages);
    int page() const { return m_page; }
    void setPage(int page);
    qreal zoom() const { return m_zoom; }
    void setZoom(qreal zoom);
    int places() const { return m_places; }
    int currentPlaces() const { return m_currentPlaces; }
    QRectF currentBounds() const;

signals:
    void pagesChanged();
    void pageChanged();
    void zoomChanged();
    void placesChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;

private:
    void refresh();

    QPointer<PdfPages> m_pages;
    int m_page = -1;
    qreal m_zoom = 1;
    // In points: every place's rectangles but the current one's, and the current one's.
    QList<QRectF> m_others;
    QList<QRectF> m_current;
    int m_places = 0;
    int m_currentPlaces = 0;
};
