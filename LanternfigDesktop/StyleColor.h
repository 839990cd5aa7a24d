#pragma once

#include <QColor>

#include "Themes/RGBA.h"

// Theme colours as Qt colours. A colour "at opacity x" multiplies its own
// alpha by x; x may exceed 1 (a translucent surface drawn 1.6 times as
// strong), but the result never exceeds full opacity.
namespace lanternfig::StyleColor {

QColor of(const RGBA& colour);
QColor at(const RGBA& colour, double opacity);
// The same colour with every channel raised by `amount` and clamped, as a
// brightness adjustment lifts it; alpha unchanged.
QColor brightened(const QColor& colour, double amount);

}  // namespace lanternfig::StyleColor
