/*
 * Expands one hue into a dark theme's seed, wrapping the sums at 360.
 */
#include "Themes/ThemeSeed.h"

#include <cmath>

namespace lanternfig {

ThemeSeed ThemeSeed::fromHue(double hue, bool mono) {
    return {hue, 0.07, hue, std::fmod(hue + 160, 360), std::fmod(hue + 120, 360), mono, false};
}

}  // namespace lanternfig
