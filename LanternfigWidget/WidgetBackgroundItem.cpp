/*
 * Paints the backdrop in three layers over the whole item: an opaque or translucent vertical
 * gradient as given by its colours, then two corner glows. A change to a colour property asks for
 * a repaint.
 */
#include "WidgetBackgroundItem.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace lanternfig {

namespace {

// `colour` at `opacity` of its own alpha in the middle, fading to nothing at `radius`.
QRadialGradient cornerGlow(QPointF centre, qreal radius, QColor colour, qreal opacity) {
    QRadialGradient gradient(centre, radius);
    // The opacity scales the colour's own alpha: 0.5 at 0.3 gives 0.15.
    colour.setAlphaF(colour.alphaF() * static_cast<float>(opacity));
    // The end stop keeps the same hue with no alpha, so the glow fades without shifting towards
    // another colour.
    QColor clear = colour;
    clear.setAlphaF(0);
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, clear);
    return gradient;
}

}  // namespace

WidgetBackgroundItem::WidgetBackgroundItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // A painted item is drawn again only when update is called.
    connect(this, &WidgetBackgroundItem::appearanceChanged, this, [this] { update(); });
}

void WidgetBackgroundItem::paint(QPainter* painter) {
    const QRectF area(0, 0, width(), height());
    QLinearGradient vertical(area.topLeft(), area.bottomLeft());
    vertical.setColorAt(0, top_);
    vertical.setColorAt(1, bottom_);
    painter->fillRect(area, vertical);
    // Past the radius the gradient stays at its clear end stop, so filling the whole area changes
    // only the corner.
    painter->fillRect(area, cornerGlow(area.topLeft(), 240, glow_, 0.3));
    painter->fillRect(area, cornerGlow(area.bottomRight(), 200, accent_, 0.1));
}

}  // namespace lanternfig
