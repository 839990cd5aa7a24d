#pragma once

#include "Themes/Theme.h"

namespace lanternfig::ThemeRecipe {

// Sets `text` (held to 7.0), `textSecondary` (that text 38% of the way to the
// panel middle, held to 5.5) and `accentText` (held to 5.5) from their base
// colours, against the theme's surfaces. Hand-made and generated themes share
// this step, so it needs the backgrounds, panels and glow already in place.
void setTextColours(Theme& theme, const RGBA& baseText, const RGBA& baseAccentText);

}  // namespace lanternfig::ThemeRecipe
