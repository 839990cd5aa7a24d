/*
 * Checks how a Theme is worked out from a ThemeSeed. The seed's hues go through Theme::generated,
 * and the tests mostly compare the resulting colours with each other rather than with fixed
 * values. Where a colour is chosen by contrast, the test repeats the choice from the same oklch
 * candidates. The later tests take a generated theme on through increasedContrast, resolved and
 * hashing, and rely on equality reaching into the nested icon palette.
 */
#include "Themes/Theme.h"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

namespace lanternfig {
namespace {

// The list is written out by hand, so a colour field added to Theme or IconPalette escapes the
// grey check until it is named here too. The four icon lists are appended whole, whatever their
// length.
std::vector<RGBA> everyColour(const Theme& t) {
    std::vector<RGBA> colours{t.bgTop, t.bgBottom, t.panelTop, t.panelBottom, t.text, t.textSecondary, t.accent,
                              t.accent2, t.accentText, t.kill, t.killInk, t.edge, t.glow, t.surface,
                              t.icon.ink, t.icon.spore, t.icon.accent, t.icon.edge, t.icon.glow};
    for (const auto* list : {&t.icon.bg, &t.icon.cap, &t.icon.gill, &t.icon.stem}) {
        colours.insert(colours.end(), list->begin(), list->end());
    }
    return colours;
}

// Equality takes in id and name, so both are emptied before two themes are compared by their
// colours. The theme comes in by value, which leaves the caller's own untouched.
Theme withoutIdentity(Theme t) {
    t.id.clear();
    t.name.clear();
    return t;
}

TEST(ThemeSeed, FromHueTurnsTheAccentsRoundTheWheel) {
    struct Case {
        double hue;
        bool mono;
        double gill, spark;
    } cases[] = {
        {0, false, 160, 120}, {350, false, 150, 110}, {200, true, 0, 320}, {240, false, 40, 0}, {359.5, false, 159.5,
                                                                                                  119.5},
    };
    for (const auto& c : cases) {
        // Both accents are offsets from the hue, wrapped into the range from 0 to just under 360:
        // gill adds 160 and spark adds 120. For 200 the gill is 360, which wraps to 0; for 350 the
        // spark is 470, which wraps to 110. The mono flag is passed on and does not alter the
        // numbers.
        const ThemeSeed seed = ThemeSeed::fromHue(c.hue, c.mono);
        EXPECT_EQ(seed, (ThemeSeed{c.hue, 0.07, c.hue, c.gill, c.spark, c.mono, false})) << c.hue;
    }
}

TEST(ThemeGeneration, MonoSeedsAreGreyWhateverTheirHues) {
    const Theme a = Theme::generated("mono", "Mono", {0, 0.07, 0, 160, 120, true});
    const Theme b = Theme::generated("other", "Other", {123, 0.2, 45, 67, 89, true});
    // Every chroma of the recipe is multiplied by 0, so the hues change nothing.
    EXPECT_EQ(withoutIdentity(a), withoutIdentity(b));
    for (const RGBA& c : everyColour(a)) {
        const std::string hex = c.hex();
        // After the # come two digits each for red, green and blue, so equal pairs at 1, 3 and 5
        // mean a grey. Alpha, where written, follows them and is not looked at.
        EXPECT_TRUE(hex.substr(1, 2) == hex.substr(3, 2) && hex.substr(3, 2) == hex.substr(5, 2)) << hex;
    }
    // The stop colours follow the same rule as in a coloured theme.
    EXPECT_GE(a.kill.contrast(a.killInk), 4.5);
    // This is the dark ink of a coloured theme with its chroma of 0.03 multiplied down to 0.
    EXPECT_EQ(a.killInk, oklch(0.14, 0, 22));
}

TEST(ThemeGeneration, DerivedColoursKeepTheirRelations) {
    for (bool light : {false, true}) {
        const Theme t = Theme::generated("t", "T", {210, 0.07, 210, 10, 330, false, light});
        SCOPED_TRACE(light ? "light" : "dark");
        EXPECT_EQ(t.isLight, light);
        EXPECT_EQ(t.edge, t.accent.withAlpha(0.4));
        EXPECT_EQ(t.glow, t.accent.withAlpha(0.45));
        EXPECT_EQ(t.surface, light ? RGBA(0, 0, 0, 0.05) : RGBA(1, 1, 1, 0.06));
        EXPECT_EQ(t.killRestBackground(), t.kill.withAlpha(0.1));
        EXPECT_EQ(t.panelMid(), t.panelTop.mixed(t.panelBottom, 0.5));
        EXPECT_EQ(t.icon.bg, (std::vector{t.bgTop, t.bgBottom}));
        EXPECT_EQ(t.icon.edge.a, 0.4);
        EXPECT_EQ(t.minimumTextContrast, 5.5);
        EXPECT_EQ(t.id, "t");
        EXPECT_EQ(t.name, "T");

        const auto surfaces = t.surfaces();
        EXPECT_EQ(surfaces[0], t.panelTop);
        EXPECT_EQ(surfaces[3], t.bgBottom);
        EXPECT_EQ(surfaces[4].a, 1);
        // The last surface is the glow colour mixed into bgTop with a weight of 0.22 and made
        // opaque, so that contrast can be measured against it. The glow's own alpha of 0.45 plays
        // no part in that weight. The tolerance allows for rounding in the sum.
        EXPECT_NEAR(surfaces[4].g, 0.78 * t.bgTop.g + 0.22 * t.glow.g, 1e-15);

        // Light themes put dark text on light backgrounds, dark themes the reverse.
        EXPECT_EQ(t.text.luminance() < t.bgTop.luminance(), light);
        EXPECT_EQ(t.bgBottom.luminance() < t.bgTop.luminance(), true);
        // The ink is whichever candidate stands out more from the stop colour's base.
        const RGBA base = oklch(light ? 0.55 : 0.68, 0.21, 22);
        const RGBA darkInk = oklch(0.14, 0.03, 22);
        const RGBA lightInk = oklch(0.985, 0.01, 22);
        // On a tie the dark ink wins.
        EXPECT_EQ(t.killInk, darkInk.contrast(base) >= lightInk.contrast(base) ? darkInk : lightInk);
        EXPECT_GE(t.kill.contrast(t.killInk), 4.5);

        // The rest background is the stop colour at alpha 0.1, so it must be laid over the panel
        // before its contrast can be measured.
        const RGBA restBackground = t.killRestBackground().over(t.panelMid());
        EXPECT_GE(t.killRestForeground().contrast(restBackground), t.minimumTextContrast);
    }
    // Only the icon's edge depends on the light flag.
    const Theme dark = Theme::generated("t", "T", {210, 0.07, 210, 10, 330});
    const Theme light = Theme::generated("t", "T", {210, 0.07, 210, 10, 330, false, true});
    IconPalette darkIcon = dark.icon;
    IconPalette lightIcon = light.icon;
    EXPECT_NE(darkIcon.edge, lightIcon.edge);
    darkIcon.edge = lightIcon.edge;
    // icon.bg repeats the theme's own bgTop and bgBottom, so it is levelled along with the edge
    // before the palettes are compared.
    darkIcon.bg = lightIcon.bg;
    EXPECT_EQ(darkIcon, lightIcon);
}

TEST(ThemeGeneration, IncreasedContrastVariant) {
    const Theme t = Theme::generated("custom:40", "Custom", ThemeSeed::fromHue(40, false));
    const Theme more = t.increasedContrast();
    EXPECT_EQ(more.id, t.id);
    EXPECT_EQ(more.name, t.name);
    EXPECT_EQ(more.surfaces(), t.surfaces());
    EXPECT_EQ(more.minimumTextContrast, 7.0);
    EXPECT_EQ(more.edge.a, 1);
    // Raising a theme twice gives the same as raising it once, so a caller need not know whether
    // it was raised before.
    EXPECT_EQ(more.increasedContrast(), more);
    EXPECT_EQ(t.resolved(false), t);
    EXPECT_EQ(t.resolved(true), more);

    // Everything but the four text and edge colours and the bound is copied.
    Theme copied = more;
    copied.text = t.text;
    copied.textSecondary = t.textSecondary;
    copied.accentText = t.accentText;
    copied.edge = t.edge;
    copied.minimumTextContrast = t.minimumTextContrast;
    EXPECT_EQ(copied, t);

    // Tints derived on read follow the raised bound.
    for (const RGBA& surface : more.surfaces()) {
        EXPECT_GE(more.warning().contrast(surface), 7.0);
        EXPECT_GE(more.success().contrast(surface), 7.0);
    }
}

TEST(ThemeGeneration, EqualThemesHashAlike) {
    const Theme a = Theme::generated("a", "A", ThemeSeed::fromHue(100, false));
    Theme b = a;
    std::unordered_set<Theme> set{a, b};
    EXPECT_EQ(set.size(), 1u);
    // The step is far below one unit of a hex pair (1/255, about 0.004), so this shows that
    // equality works on the stored numbers and not on their hex text. The set holds copies, so
    // changing b does not disturb the element already in it.
    b.icon.stem[1].g += 1e-9;
    EXPECT_NE(a, b);
    set.insert(b);
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace lanternfig
