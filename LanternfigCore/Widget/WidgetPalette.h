#pragma once

#include "Themes/RGBA.h"
#include "Themes/Theme.h"

namespace lanternfig {

// How the host wants the widget drawn: in the theme's own colours, or tinted
// in one colour of the host's choosing (`accented`, `vibrant`), where only
// the shapes and their levels of emphasis remain.
enum class WidgetRenderingMode { fullColor, accented, vibrant };

// The colours the widget's views draw with.
struct WidgetPalette {
    RGBA text;
    RGBA secondary;
    RGBA accentText;
    RGBA accent;
    RGBA surface;
    RGBA edge;
    RGBA warning;
    RGBA success;
    RGBA glow;
    double glowOpacity = 1;
    bool tinted = false;

    // A tinted mode draws everything in `primary` (secondary texts at
    // `secondaryOpacity` of it) and gives up every glow.
    static WidgetPalette make(const Theme& theme, WidgetRenderingMode mode, RGBA primary = {1, 1, 1, 1},
                              double secondaryOpacity = 0.6);

    bool operator==(const WidgetPalette&) const = default;
};

}  // namespace lanternfig
