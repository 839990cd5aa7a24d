#pragma once

#include <string_view>
#include <vector>

#include "Themes/Theme.h"

// The catalogue every program looks themes up in. Built-in themes are built
// once, on first use, and are immutable afterwards, so every function here
// may be called from any thread.
namespace lanternfig::Themes {

// The thirteen built-in themes in display order.
const std::vector<Theme>& all();

// "mycelium": the settings' default and the Companion window's theme.
const Theme& defaultTheme();

const Theme& mycelium();
const Theme& forest();
const Theme& sporeViolet();
const Theme& cyanotype();
const Theme& majesty();
const Theme& electricLime();
const Theme& hotPink();
const Theme& skyBlue();
const Theme& violet();
const Theme& teal();
const Theme& magenta();
const Theme& amber();
const Theme& mono();

// A theme generated from one hue in degrees, named "Custom", with the id
// "custom:" and the hue's remainder by 360 rounded to a whole number. A hue
// that is not a finite number gives the default theme.
Theme custom(double hue);

// The theme for a stored identifier: "custom:" and a decimal number, a
// built-in id (case-sensitive), or else the default theme. Never fails and
// never depends on the locale.
Theme theme(std::string_view id);

}  // namespace lanternfig::Themes
