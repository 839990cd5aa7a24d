/*
 * Mirrors rectangles and points about the flip line, between y-down and y-up.
 */
#include "ScreenCoordinates.h"

namespace lanternfig::ScreenCoordinates {

Rect fromWindowSystem(const QRectF& rect, double flipLine) {
    // With flipLine 1080, a top of 100 and a height of 300 give 680.
    return Rect(rect.x(), flipLine - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF toWindowSystem(const Rect& rect, double flipLine) {
    return QRectF(rect.minX(), flipLine - rect.maxY(), rect.width(), rect.height());
}

Point pointFromWindowSystem(QPointF point, double flipLine) { return Point{point.x(), flipLine - point.y()}; }

}  // namespace lanternfig::ScreenCoordinates
