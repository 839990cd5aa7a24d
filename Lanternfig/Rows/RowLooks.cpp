/*
 * Computes the colours and glow radii of rows and badges from a theme and the row's state flags,
 * keeping nothing between calls. Each `make` fills a fresh value from theme colours at a given
 * strength, so a change of theme or state means making the look again.
 */
#include "RowLooks.h"

#include "StyleColor.h"

namespace lanternfig {

using StyleColor::at;

CompactRowLook CompactRowLook::make(const Theme& theme, bool hovering, bool expanded, bool focused) {
    CompactRowLook look;
    // 1.6, not 1: the translucent surface becomes about 1.6 times as strong.
    look.fill = at(theme.surface, hovering || expanded ? 1.6 : 1.0);
    // Expanded or focused wins over hovering: a focused row under the pointer gets 1.0, a merely
    // hovered one 0.6.
    look.border = at(theme.edge, expanded || focused ? 1.0 : hovering ? 0.6 : 0.25);
    look.portGlow = at(theme.glow, hovering ? 0.9 : 0.5);
    look.portGlowRadius = hovering ? 7 : 4;
    return look;
}

CardRowLook CardRowLook::make(const Theme& theme, bool hovering, bool expanded, bool focused) {
    CardRowLook look;
    look.top = at(theme.panelTop, 0.85);
    look.bottom = at(theme.panelBottom, 0.85);
    // Hovering alone is enough for the full border here, unlike on the compact row.
    look.border = at(theme.edge, hovering || expanded || focused ? 1.0 : 0.4);
    look.shadow = at(theme.glow, hovering ? 0.35 : 0.12);
    look.shadowRadius = hovering ? 14 : 8;
    look.portGlow = at(theme.glow, 0.55);
    look.portGlowRadius = 6;
    return look;
}

BadgeLook BadgeLook::make(const Theme& theme) {
    BadgeLook look;
    look.confidenceText = StyleColor::of(theme.textSecondary);
    look.confidenceBorder = at(theme.textSecondary, 0.55);
    look.exposureText = StyleColor::of(theme.accentText);
    look.exposureFill = at(theme.accent, 0.14);
    return look;
}

}  // namespace lanternfig
