/*
 * Turns a theme and the host's rendering mode into one set of colours: the theme's own, or a
 * single colour whose opacity alone tells the parts apart.
 */
#include "Widget/WidgetPalette.h"

namespace lanternfig {

WidgetPalette WidgetPalette::make(const Theme& theme, WidgetRenderingMode mode, RGBA primary,
                                  double secondaryOpacity) {
    if (mode == WidgetRenderingMode::fullColor) {
        return WidgetPalette{theme.text,    theme.textSecondary, theme.accentText, theme.accent,
                             theme.surface, theme.edge,          theme.warning(),  theme.success(),
                             theme.glow,    1,                   false};
    }
    // Scales the alpha `primary` already has: at alpha 0.5, the surface gets 0.05, not 0.1.
    auto atOpacity = [&](double x) { return primary.withAlpha(primary.a * x); };
    return WidgetPalette{primary,        atOpacity(secondaryOpacity), primary, primary, atOpacity(0.1),
                         atOpacity(0.2), primary,                     primary, RGBA{0, 0, 0, 0},
                         0,              true};
}

}  // namespace lanternfig
