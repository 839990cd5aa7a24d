/*
 * Paints a radial gradient centred in the item and repaints when the colour or fade point changes.
 */
#include "RadialGlow.h"

#include <QPainter>
#include <QRadialGradient>

namespace lanternfig {

RadialGlow::RadialGlow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &RadialGlow::appearanceChanged, this, [this] { update(); });
}

void RadialGlow::paint(QPainter* painter) {
    if (color_.alpha() == 0 || width() <= 0 || height() <= 0) return;
    const QPointF centre(width() / 2, height() / 2);
    QRadialGradient gradient(centre, width() / 2);
    gradient.setColorAt(0, color_);
    gradient.setColorAt(fadeAt_, Qt::transparent);
    // The last stop's colour extends beyond the radius, so the corners stay clear; at width 100
    // and fadeAt 0.5 the glow ends 25 from the centre.
    gradient.setColorAt(1, Qt::transparent);
    painter->fillRect(QRectF(0, 0, width(), height()), gradient);
}

}  // namespace lanternfig
