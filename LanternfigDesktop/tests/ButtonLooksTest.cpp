/*
 * Pins down how the icon, link, pill and kill buttons look for a given theme, tier, reduced-motion
 * setting and pointer state. The main tests walk the same list of cases, build a look with the
 * button's make function and compare it with the expected values written out as conditions.
 * Colours, scales and motions are checked separately because they depend on different inputs:
 * reduced motion removes the animation but leaves the final look unchanged. Smaller tests cover
 * the order in which kill button states win and looks that are pinned by the caller.
 */
#include "ButtonLooks.h"

#include <gtest/gtest.h>

#include "StyleColor.h"
#include "Themes/Themes.h"

namespace lanternfig {
namespace {

using StyleColor::at;

// Which motion a change gets: none, the quiet ease-out or the spring.
enum class Curve { none, easeOut, spring };

// Tests animated first, so the spring flag of a motion that does not run is ignored.
Curve curveOf(const Motion& motion) {
    if (!motion.animated) return Curve::none;
    return motion.isSpring ? Curve::spring : Curve::easeOut;
}

struct LookCase {
    const char* look;
    bool hovering, pressed, rich, reduceMotion;
};

// Every look (rest, hover, press, press while hovering) in both tiers, with
// and without reduced motion.
std::vector<LookCase> allLooks() {
    // Four looks, two tiers and two motion settings give 16 cases.
    std::vector<LookCase> cases;
    // The inner pair is hovering, then pressed, the order in which LookCase is filled below.
    const std::pair<const char*, std::pair<bool, bool>> looks[] = {
        {"rest", {false, false}}, {"hover", {true, false}}, {"press", {false, true}}, {"hover+press", {true, true}}};
    for (const auto& [name, state] : looks)
        for (bool rich : {false, true})
            for (bool reduce : {false, true}) cases.push_back({name, state.first, state.second, rich, reduce});
    return cases;
}

std::string describe(const LookCase& c) {
    return std::string(c.look) + (c.rich ? " rich" : " quiet") + (c.reduceMotion ? " reduced" : "");
}

TEST(ButtonLooks, IconButtonFillsTurnsGrowsAndShrinksByItsTable) {
    const Theme& theme = Themes::defaultTheme();
    for (const LookCase& c : allLooks()) {
        SCOPED_TRACE(describe(c));
        const QColor base = StyleColor::of(theme.textSecondary);
        // The first braces are theme, rich tier and reduced motion; the second are hovering,
        // pressed and focused.
        const auto look =
            IconButtonLook::make({theme, c.rich, c.reduceMotion}, {c.hovering, c.pressed, false}, 90, base);
        const double fill = c.pressed ? 0.2 : c.hovering ? 0.12 : 0;
        EXPECT_EQ(look.fill, at(theme.text, fill));
        // The turn follows the pointer in the rich tier, pressed or not.
        EXPECT_EQ(look.rotation, c.rich && c.hovering ? 90 : 0);
        // A press replaces the hover growth instead of multiplying it: pressed while hovering in
        // the rich tier gives 0.92, not 1.1 * 0.92 = 1.012.
        EXPECT_DOUBLE_EQ(look.scale, c.pressed ? 0.92 : (c.rich && c.hovering ? 1.1 : 1));
        // The scale is also offered as two factors, one for each motion below. If hoverScale is
        // 1.1 during a press, pressFactor has to be 0.92 / 1.1, about 0.836, to land on 0.92.
        EXPECT_DOUBLE_EQ(look.hoverScale * look.pressFactor, look.scale);
        EXPECT_EQ(look.brightness, c.hovering ? 0.15 : 0);
        EXPECT_EQ(look.label, c.hovering ? StyleColor::brightened(base, 0.15) : base);
        EXPECT_EQ(curveOf(look.hoverMotion), c.reduceMotion ? Curve::none : c.rich ? Curve::spring : Curve::easeOut);
        EXPECT_EQ(curveOf(look.pressMotion), c.reduceMotion ? Curve::none : Curve::easeOut);
        // The 120 applies to the quiet ease-out only; the rich tier uses a spring and reduced
        // motion has nothing to time.
        if (!c.reduceMotion && !c.rich) {
            EXPECT_EQ(look.hoverMotion.duration, 120);
        }
    }
}

TEST(ButtonLooks, LinkButtonUnderlinesBrightensAndDims) {
    const Theme& theme = Themes::defaultTheme();
    const QColor base = StyleColor::of(theme.accentText);
    for (const LookCase& c : allLooks()) {
        SCOPED_TRACE(describe(c));
        const auto look = LinkButtonLook::make({theme, c.rich, c.reduceMotion}, {c.hovering, c.pressed, false}, base);
        EXPECT_EQ(look.underline, c.hovering);
        EXPECT_EQ(look.brightness, c.hovering ? 0.2 : 0);
        EXPECT_EQ(look.label, c.hovering ? StyleColor::brightened(base, 0.2) : base);
        EXPECT_EQ(look.opacity, c.pressed ? 0.6 : 1);
        // Unlike the other buttons, a link eases out in the rich tier too.
        EXPECT_EQ(curveOf(look.hoverMotion), c.reduceMotion ? Curve::none : Curve::easeOut);
        if (!c.reduceMotion) {
            EXPECT_EQ(look.hoverMotion.duration, 100);
        }
    }
}

TEST(ButtonLooks, PillDeepensOutlinesAndOnlyTheRichTierGlowsAndGrows) {
    const Theme& theme = Themes::defaultTheme();
    for (const LookCase& c : allLooks()) {
        SCOPED_TRACE(describe(c));
        const auto look = PillLook::make({theme, c.rich, c.reduceMotion}, {c.hovering, c.pressed, false});
        EXPECT_EQ(look.text, StyleColor::of(theme.text));
        EXPECT_EQ(look.fill, at(theme.text, c.pressed ? 0.26 : c.hovering ? 0.18 : 0.10));
        // The border follows the pointer alone: a press without hovering deepens the fill but
        // leaves the border at alpha 0.
        EXPECT_EQ(look.border, at(theme.accent, c.hovering ? 0.7 : 0));
        EXPECT_EQ(look.glow, at(theme.glow, c.rich && c.hovering ? 0.5 : 0));
        // The radius stays at 6 even without a glow; the alpha of the colour is what hides it.
        EXPECT_EQ(look.glowRadius, 6);
        EXPECT_DOUBLE_EQ(look.scale, c.pressed ? 0.95 : (c.rich && c.hovering ? 1.05 : 1));
        EXPECT_EQ(curveOf(look.hoverMotion), c.reduceMotion ? Curve::none : c.rich ? Curve::spring : Curve::easeOut);
        EXPECT_EQ(curveOf(look.pressMotion), c.reduceMotion ? Curve::none : Curve::easeOut);
    }
}

TEST(ButtonLooks, ARichPillGlowsAtHalfTheThemeGlow) {
    Theme theme = Themes::defaultTheme();
    // The pill's 0.5 multiplies the alpha the theme colour already has: 0.45 * 0.5 = 0.225.
    // Replacing the alpha would give 0.5.
    theme.glow = theme.glow.withAlpha(0.45);
    const auto look = PillLook::make({theme, true, false}, {true, false, false});
    EXPECT_NEAR(look.glow.alphaF(), 0.225, 0.002);
}

// A forced state beats everything, then focus, then hovering, then rest.
TEST(ButtonLooks, KillButtonLookPrecedence) {
    using S = KillVisualState;
    struct Row {
        std::optional<S> forced;
        bool focused, hovering;
        S expected;
    };
    const Row rows[] = {
        {std::nullopt, false, false, S::rest}, {std::nullopt, false, true, S::hover},
        {std::nullopt, true, false, S::focus}, {std::nullopt, true, true, S::focus},  // focus wins over the pointer
        {S::rest, true, true, S::rest},        {S::hover, false, false, S::hover},
        {S::focus, false, false, S::focus},
    };
    for (const Row& row : rows) {
        // The braces take hovering, pressed, focused, so the row's two flags go in the opposite
        // order to its fields.
        EXPECT_EQ(KillButtonLook::visualStateFor(row.forced, {row.hovering, false, row.focused}), row.expected)
            << "forced " << (row.forced ? int(*row.forced) : -1) << " focused " << row.focused << " hovering "
            << row.hovering;
    }
}

TEST(ButtonLooks, KillButtonColoursByLookAndScaleByPointer) {
    const Theme& theme = Themes::defaultTheme();
    for (const LookCase& c : allLooks()) {
        for (bool focused : {false, true}) {
            SCOPED_TRACE(describe(c) + (focused ? " focused" : ""));
            const auto look = KillButtonLook::make({theme, c.rich, c.reduceMotion}, {c.hovering, c.pressed, focused});
            // A press alone does not light the button; it only shrinks it. Focus alone lights it
            // without changing its scale.
            const bool lit = focused || c.hovering;
            EXPECT_EQ(look.text, StyleColor::of(lit ? theme.killInk : theme.killRestForeground()));
            EXPECT_EQ(look.fill, StyleColor::of(lit ? theme.kill : theme.killRestBackground()));
            EXPECT_EQ(look.border, at(theme.kill, lit ? 1 : 0.16));
            // QColor equality compares red, green and blue as well as alpha, so the unlit glow
            // must be exactly Qt::transparent, which is black at alpha 0.
            EXPECT_EQ(look.glow, lit ? at(theme.kill, 0.55) : QColor(Qt::transparent));
            EXPECT_EQ(look.focusRing, focused);
            EXPECT_DOUBLE_EQ(look.scale, c.pressed ? 0.95 : (c.rich && c.hovering ? 1.06 : 1));
            EXPECT_EQ(curveOf(look.lookMotion), c.reduceMotion ? Curve::none : c.rich ? Curve::spring : Curve::easeOut);
        }
    }
}

TEST(ButtonLooks, APinnedLookKeepsItsColoursButThePointerStillScales) {
    const Theme& theme = Themes::defaultTheme();
    // Hovered and focused, yet pinned to rest: the colours and the focus ring follow the pin,
    // while the scale of 1.06 comes from the real pointer.
    const auto pinnedRest = KillButtonLook::make({theme, true, false}, {true, false, true}, KillVisualState::rest);
    EXPECT_EQ(pinnedRest.fill, StyleColor::of(theme.killRestBackground()));
    EXPECT_FALSE(pinnedRest.focusRing);
    EXPECT_DOUBLE_EQ(pinnedRest.scale, 1.06);
    // The reverse case: hover colours with no pointer over the button, so the scale stays 1.
    const auto pinnedHover = KillButtonLook::make({theme, true, false}, {false, false, false}, KillVisualState::hover);
    EXPECT_EQ(pinnedHover.fill, StyleColor::of(theme.kill));
    EXPECT_DOUBLE_EQ(pinnedHover.scale, 1);
}

}  // namespace
}  // namespace lanternfig
