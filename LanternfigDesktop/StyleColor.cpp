/*
 * Converts theme colours to QColor, with each channel clamped to 0..1 before Qt receives it.
 */
#include "StyleColor.h"

#include <algorithm>

namespace lanternfig::StyleColor {

namespace {

float channel(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

}  // namespace

QColor of(const RGBA& colour) { return at(colour, 1.0); }

QColor at(const RGBA& colour, double opacity) {
    return QColor::fromRgbF(channel(colour.r), channel(colour.g), channel(colour.b), channel(colour.a * opacity));
}

QColor brightened(const QColor& colour, double amount) {
    // A colour may be held in another spec such as HSV, so it becomes RGB before the sums; red 0.9
    // raised by 0.2 ends at 1.
    const QColor c = colour.toRgb();
    return QColor::fromRgbF(channel(c.redF() + amount), channel(c.greenF() + amount), channel(c.blueF() + amount),
                            c.alphaF());
}

}  // namespace lanternfig::StyleColor
