#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

#include <algorithm>
#include <cmath>

// How plainly the keyboard focus shows around a control: the window drawn without the focus and
// with it, compared just outside the control's drawn shape.
namespace focus_contrast {

inline double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The control's drawn shape in the window: its background where it has one (a styled button's
// is inset), else the item itself.
inline QRectF shapeOf(QQuickItem *control)
{
    auto *bg = control->property("background").value<QQuickItem *>();
    QQuickItem *shape = bg && bg->isVisible() && bg->width() > 0 ? bg : control;
    return shape->mapRectToScene(QRectF(0, 0, shape->width(), shape->height()));
}

// The weakest side: on each of the four sides, the strongest contrast between what the focused
// window shows at the side's middle, from `inside` pixels within the shape to `reach` pixels out
// of it, and what was there without the focus. A ring or outline of 3:1 scores at least 3 on
// every side; no mark at all scores 1.
inline double weakestSide(const QImage &without, const QImage &with, const QRectF &shape, int reach = 8, int inside = 6)
{
    const double dpr = with.devicePixelRatio();
    const QPoint mid = (shape.center() * dpr).toPoint();
    const int left = int(std::floor(shape.left() * dpr)), right = int(std::ceil(shape.right() * dpr)) - 1;
    const int top = int(std::floor(shape.top() * dpr)), bottom = int(std::ceil(shape.bottom() * dpr)) - 1;
    const struct {
        QPoint start, step;
    } sides[] = {{{left, mid.y()}, {-1, 0}}, {{right, mid.y()}, {1, 0}}, {{mid.x(), top}, {0, -1}}, {{mid.x(), bottom}, {0, 1}}};
    double weakest = 1e9;
    for (const auto &side : sides) {
        double best = 1;
        for (int d = -inside * int(dpr); d <= reach * dpr; ++d) {
            const QPoint p = side.start + side.step * d;
            if (!with.rect().contains(p))
                break;
            best = std::max(best, contrast(with.pixel(p), without.pixel(p)));
        }
        weakest = std::min(weakest, best);
    }
    return weakest;
}

} // namespace focus_contrast
