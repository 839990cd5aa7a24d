/*
 * Checks how a widget palette is derived from a theme: full colour copies the theme's colours,
 * while the accented and vibrant modes build the palette from one primary colour at several
 * opacities.
 */
#include "Widget/WidgetPalette.h"

#include <gtest/gtest.h>

#include "Themes/Themes.h"

namespace lanternfig {
namespace {

TEST(WidgetPalette, FullColourTakesTheThemeAndTintedModesOnlyThePrimaryColour) {
    const Theme theme = Themes::forest();
    const auto full = WidgetPalette::make(theme, WidgetRenderingMode::fullColor);
    EXPECT_EQ(full, (WidgetPalette{theme.text, theme.textSecondary, theme.accentText, theme.accent, theme.surface,
                                   theme.edge, theme.warning(), theme.success(), theme.glow, 1, false}));

    const RGBA primary{0.9, 0.8, 0.7, 1};
    for (auto mode : {WidgetRenderingMode::accented, WidgetRenderingMode::vibrant}) {
        const auto tinted = WidgetPalette::make(theme, mode, primary, 0.6);
        for (const RGBA& c : {tinted.text, tinted.accentText, tinted.accent, tinted.warning, tinted.success}) {
            EXPECT_EQ(c, primary);
        }
        // The 0.6 handed to make comes back as the alpha of secondary.
        EXPECT_EQ(tinted.secondary, primary.withAlpha(0.6));
        EXPECT_EQ(tinted.surface, primary.withAlpha(0.1));
        EXPECT_EQ(tinted.edge, primary.withAlpha(0.2));
        // Only the alpha is compared, because a glow with alpha 0 is invisible whatever its
        // colour.
        EXPECT_EQ(tinted.glow.a, 0);
        EXPECT_EQ(tinted.glowOpacity, 0);
        EXPECT_TRUE(tinted.tinted);
    }
}

}  // namespace
}  // namespace lanternfig
