#pragma once

#include <string>

#include "Themes/IconPalette.h"

// The app icon, a glowing mushroom on a rounded square, as the text of one
// SVG document. Only the colours come from the palette; `small` leaves out
// the fine detail that would turn to noise at small sizes.
namespace lanternfig::IconSVG {

// One line of SVG, 1024 × 1024 over a 200 × 200 view box. Numbers are written
// with two decimals whatever the locale. Throws std::invalid_argument for a
// palette with fewer than two `bg` or three `cap`, `gill` or `stem` colours.
std::string make(const IconPalette& palette, bool small);

}  // namespace lanternfig::IconSVG
