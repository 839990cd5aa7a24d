#pragma once

#include <QRectF>

#include "Panel/ScreenGeometry.h"

namespace lanternfig::ScreenCoordinates {

// The panel geometry counts y upwards from the bottom edge of the primary
// screen; Qt counts it downwards from the top of the virtual desktop.
// `flipLine` is the primary screen's bottom edge in Qt's coordinates.
Rect fromWindowSystem(const QRectF& rect, double flipLine);
QRectF toWindowSystem(const Rect& rect, double flipLine);
Point pointFromWindowSystem(QPointF point, double flipLine);

}  // namespace lanternfig::ScreenCoordinates
