#include "pdf_highlights.h"

#include "pdf_pages.h"

#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QPainter>
#include <QSGRenderNode>
#include <QSGRendererInterface>

namespace {

const QColor kOther(0xff, 0xd5, 0x4f, 0x60);
const QColor kCurrent(0xff, 0x8c, 0x00, 0x80);

// All the rectangles of one colour in one node, two triangles each.
QSGGeometryNode *trianglesNode(const QList<QRectF> &rects, qreal zoom, const QColor &color)
{
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), int(rects.size() * 6));
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    QSGGeometry::Point2D *v = geometry->vertexDataAsPoint2D();
    for (const QRectF &r : rects) {
        const float l = float(r.left() * zoom), t = float(r.top() * zoom);
        const float rt = float(r.right() * zoom), b = float(r.bottom() * zoom);
        (v++)->set(l, t);
        (v++)->set(rt, t);
        (v++)->set(l, b);
        (v++)->set(rt, t);
        (v++)->set(rt, b);
        (v++)->set(l, b);
    }
    auto *material = new QSGFlatColorMaterial;
    material->setColor(color);
    auto *node = new QSGGeometryNode;
    node->setGeometry(geometry);
    node->setMaterial(material);
    node->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
    return node;
}

// The software renderer draws no geometry of its own: there the rectangles are painted, all in
// one node, within the part of the window being drawn.
class PaintedRects : public QSGRenderNode {
public:
    PaintedRects(QQuickWindow *window, QList<QRectF> others, QList<QRectF> current, qreal zoom, QRectF bounds)
        : m_window(window), m_others(std::move(others)), m_current(std::move(current)), m_zoom(zoom), m_bounds(bounds)
    {
    }
    void render(const RenderState *state) override
    {
        auto *painter = static_cast<QPainter *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        if (const QRegion *clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        for (const auto &[rects, color] : {std::pair{&m_others, kOther}, std::pair{&m_current, kCurrent}})
            for (const QRectF &r : *rects)
                painter->fillRect(QRectF(r.topLeft() * m_zoom, r.size() * m_zoom), color);
    }
    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return m_bounds; }

private:
    QQuickWindow *m_window;
    QList<QRectF> m_others;
    QList<QRectF> m_current;
    qreal m_zoom;
    QRectF m_bounds;
};

} // namespace

PdfHighlights::PdfHighlights(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void PdfHighlights::setPages(PdfPages *pages)
{
    if (pages == m_pages)
        return;
    if (m_pages)
        disconnect(m_pages, nullptr, this, nullptr);
    m_pages = pages;
    if (m_pages)
        connect(m_pages, &PdfPages::revisionChanged, this, &PdfHighlights::refresh);
    emit pagesChanged();
    refresh();
}

void PdfHighlights::setPage(int page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
    refresh();
}

void PdfHighlights::setZoom(qreal zoom)
{
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    emit zoomChanged();
    emit placesChanged();
    update();
}

QRectF PdfHighlights::currentBounds() const
{
    QRectF out;
    for (const QRectF &r : m_current)
        out = out.united(QRectF(r.topLeft() * m_zoom, r.size() * m_zoom));
    return out;
}

void PdfHighlights::refresh()
{
    m_others.clear();
    m_current.clear();
    int places = 0;
    if (m_pages)
        places = m_pages->placesOn(m_page, m_others, m_current);
    const int current = m_current.isEmpty() ? 0 : 1;
    m_places = places;
    m_currentPlaces = current;
    emit placesChanged();
    update();
}

QSGNode *PdfHighlights::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    delete old;
    if (m_others.isEmpty() && m_current.isEmpty())
        return nullptr;
    auto *root = new QSGNode;
    const QSGRendererInterface *renderer = window()->rendererInterface();
    if (QSGRendererInterface::isApiRhiBased(renderer->graphicsApi())) {
        if (!m_others.isEmpty())
            root->appendChildNode(trianglesNode(m_others, m_zoom, kOther));
        if (!m_current.isEmpty())
            root->appendChildNode(trianglesNode(m_current, m_zoom, kCurrent));
        return root;
    }
    root->appendChildNode(new PaintedRects(window(), m_others, m_current, m_zoom, boundingRect()));
    return root;
}
