/*
 * Computes the area two rectangles share from their common extent on each axis, 0 when either
 * extent is not positive.
 */
#include "Panel/ScreenGeometry.h"

#include <algorithm>

namespace lanternfig {

double Rect::overlapArea(const Rect& other) const {
    double width = std::min(maxX(), other.maxX()) - std::max(minX(), other.minX());
    double height = std::min(maxY(), other.maxY()) - std::max(minY(), other.minY());
    if (!(width > 0) || !(height > 0)) return 0;
    return width * height;
}

}  // namespace lanternfig
