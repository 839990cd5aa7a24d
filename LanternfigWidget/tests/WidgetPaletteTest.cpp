/*
 * Checks which colours the widget draws with: first the palette computed from a theme and a
 * rendering mode, then the theme a view model settles on for an entry. The model test reuses one
 * WidgetViewModel across its cases, so a case has to set both the entry and the contrast flag to
 * replace what the case before it left behind.
 */
#include "WidgetPalette.h"

#include <gtest/gtest.h>

#include "StyleColor.h"
#include "Themes/Themes.h"
#include "WidgetViewModel.h"

namespace lanternfig {
namespace {

TEST(WidgetPalette, FullColourTakesTheThemeAndTintedModesOnlyThePrimaryColour) {
    const Theme theme = Themes::forest();
    const auto full = WidgetPalette::make(theme, WidgetRenderingMode::fullColor);
    EXPECT_EQ(full, (WidgetPalette{theme.text, theme.textSecondary, theme.accentText, theme.accent, theme.surface,
                                   theme.edge, theme.warning(), theme.success(), theme.glow, 1, false}));

    const RGBA primary{0.9, 0.8, 0.7, 1};
    // Both tinted modes must give the same result. The 0.6 passed in comes back as the alpha of
    // secondary, while surface and edge are expected at 0.1 and 0.2.
    for (auto mode : {WidgetRenderingMode::accented, WidgetRenderingMode::vibrant}) {
        const auto tinted = WidgetPalette::make(theme, mode, primary, 0.6);
        for (const RGBA& c : {tinted.text, tinted.accentText, tinted.accent, tinted.warning, tinted.success}) {
            EXPECT_EQ(c, primary);
        }
        EXPECT_EQ(tinted.secondary, primary.withAlpha(0.6));
        EXPECT_EQ(tinted.surface, primary.withAlpha(0.1));
        EXPECT_EQ(tinted.edge, primary.withAlpha(0.2));
        EXPECT_EQ(tinted.glow.a, 0);
        EXPECT_EQ(tinted.glowOpacity, 0);
        EXPECT_TRUE(tinted.tinted);
    }
}

// The theme comes from the data file's id alone: an unknown id draws in the
// default theme, and the desktop's increased contrast swaps in its variant.
TEST(WidgetPalette, ThemeFollowsTheDataFileAndTheContrastSetting) {
    WidgetViewModel model({});
    struct Case {
        std::string id;
        bool increased;
        Theme expected;
    };
    // The first two rows differ in the contrast flag alone, so the theme has to follow the flag
    // even when the id stays the same. The third row turns the flag off again, so the change must
    // also be reversible.
    const Case cases[] = {
        {"forest", false, Themes::forest()},
        {"forest", true, Themes::forest().increasedContrast()},
        {"custom:200", false, Themes::custom(200)},
        {"no-such-theme", false, Themes::defaultTheme()},
        {"", true, Themes::defaultTheme().increasedContrast()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        WidgetEntryValue entry;
        entry.themeID = c.id;
        model.setEntry(entry);
        model.setIncreasedContrast(c.increased);
        EXPECT_EQ(model.theme(), c.expected);
        EXPECT_EQ(model.textColor(), StyleColor::of(c.expected.text));
        EXPECT_EQ(model.backgroundTop(), StyleColor::of(c.expected.bgTop));
    }
}

}  // namespace
}  // namespace lanternfig
