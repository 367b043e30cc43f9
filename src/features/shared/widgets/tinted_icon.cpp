/*
 * Paints an icon in a single colour by rendering its file at device resolution and recolouring the
 * result. The tinted image is kept between paints; a setter that changes something drops it and
 * schedules a repaint, and the next paint builds it again.
 */
#include "tinted_icon.h"

#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

TintedIcon::TintedIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(m_size, m_size);
}

void TintedIcon::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    invalidate();
    emit sourceChanged();
}

void TintedIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    invalidate();
    emit colorChanged();
}

void TintedIcon::setSize(int size)
{
    if (size == m_size)
        return;
    m_size = size;
    // Only the implicit size follows; an explicit width or height set on the item still decides
    // what is painted.
    setImplicitSize(size, size);
    invalidate();
    emit sizeChanged();
}

void TintedIcon::invalidate()
{
    // paint compares sizes only, so a new colour or source would go unnoticed if the old image
    // stayed. A null image never matches a non-empty size.
    m_tinted = QImage();
    update();
}

void TintedIcon::paint(QPainter *painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Physical pixels: a 24 by 24 item at ratio 1.5 is rendered at 36 by 36, which keeps the edges
    // sharp. Moving to a screen with another ratio changes this size and so rebuilds the image.
    const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
    if (pixels.isEmpty() || m_source.isEmpty())
        return;
    if (m_tinted.size() != pixels) {
        // Only our own resources are drawn: "qrc:/a.svg" is read as ":/a.svg".
        const QString file = m_source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + m_source.path()
                                                                        : m_source.toLocalFile();
        QImageReader reader(file);
        reader.setScaledSize(pixels);
        QImage shape = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A file that cannot be read draws nothing, and since nothing is cached the next paint
        // tries again.
        if (shape.isNull())
            return;
        QPainter tint(&shape);
        // SourceIn keeps the alpha of the shape and takes the colour from the fill, so the file's
        // own colours are lost and its smooth edges stay.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shape.rect(), m_color);
        tint.end();
        shape.setDevicePixelRatio(ratio);
        m_tinted = shape;
    }
    painter->drawImage(QRectF(0, 0, width(), height()), m_tinted);
}
