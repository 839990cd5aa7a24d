/*
 * Checks the computed looks of a highlighted row, the flying spores and the window background
 * against tables of expected values. Each look is built from plain inputs by a make function, so
 * no window is needed. For rows, the tier, the hover state and the discovery glow decide what is
 * shown, and reduced motion changes only whether it animates.
 */
#include "HighlightLooks.h"

#include <gtest/gtest.h>

#include "BackgroundLook.h"
#include "StyleColor.h"
#include "Themes/Themes.h"

namespace lanternfig {
namespace {

TEST(HighlightLooks, RowHighlightByTierHoverFreshAndMotion) {
    const Theme& theme = Themes::defaultTheme();
    MotionEffects glowing = MotionPolicy::effects(MotionTier::rich, false);
    struct Row {
        bool rich, reduce, hovering, fresh, glowFlag;
        bool bar, ring;
        double scale, shadowAlpha;
    };
    // The ring needs the rich tier, a fresh row and the glow effect together; the bar needs only
    // the rich tier. Growth and shadow need the rich tier and hovering.
    const Row rows[] = {
        // the popover: nothing moves, no ring even when fresh
        {false, false, true, true, false, false, false, 1, 0},
        // the floating panel
        {true, false, false, false, true, true, false, 1, 0},
        {true, false, true, false, true, true, false, 1.012, 0.28},
        {true, false, false, true, true, true, true, 1, 0},
        // a fresh row without the discovery glow shows no ring
        {true, false, false, true, false, true, false, 1, 0},
        // reduced motion: the same looks, only instantly
        {true, true, true, true, true, true, true, 1.012, 0.28},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "rich " << row.rich << " reduce " << row.reduce << " hovering "
                                        << row.hovering << " fresh " << row.fresh << " glow " << row.glowFlag);
        MotionEffects effects = row.glowFlag ? glowing : MotionEffects::none();
        const auto look = RowHighlightLook::make({theme, row.rich, row.reduce}, effects, row.hovering, row.fresh);
        EXPECT_EQ(look.barShown, row.bar);
        EXPECT_EQ(look.ringShown, row.ring);
        EXPECT_DOUBLE_EQ(look.scale, row.scale);
        EXPECT_NEAR(look.shadow.alphaF(), row.shadowAlpha, 0.002);
        EXPECT_EQ(look.shadowRadius, row.shadowAlpha > 0 ? 10 : 0);
        // Opacity, height and glow of the bar follow hovering in both tiers, even where barShown
        // is false.
        EXPECT_EQ(look.barOpacity, row.hovering ? 1 : 0);
        EXPECT_EQ(look.barScaleY, row.hovering ? 1 : 0.3);
        EXPECT_EQ(look.barGlowRadius, row.hovering ? 5 : 0);
        EXPECT_EQ(look.hoverMotion.animated, !row.reduce);
        EXPECT_EQ(look.hoverMotion.isSpring, !row.reduce && row.rich);
        EXPECT_EQ(look.glowMotion.animated, !row.reduce);
        if (!row.reduce) {
            EXPECT_EQ(look.glowMotion.duration, 600);
        }
    }
}

TEST(HighlightLooks, SporesFlyAlongAFanAboveTheCentre) {
    const Theme& theme = Themes::defaultTheme();
    struct Row {
        int index;
        double x, y, diameter;
    };
    // The ends lie on a half ellipse, at 180 - 20 * index degrees: x = 46 * cos, y = -6 - 34 *
    // sin. Index 4 is at 100 degrees, so x = 46 * -0.174 = -7.99 and y = -6 - 34 * 0.985 = -39.48.
    // Negative y is above the centre.
    const Row rows[] = {{0, -46, -6, 5}, {1, -43.23, -17.63, 3}, {4, -7.99, -39.48, 5}, {8, 43.23, -17.63, 5}};
    for (const Row& row : rows) {
        const auto spore = SporeLook::make({theme, false, false}, row.index);
        EXPECT_NEAR(spore.end.x(), row.x, 0.01) << row.index;
        EXPECT_NEAR(spore.end.y(), row.y, 0.01) << row.index;
        EXPECT_EQ(spore.diameter, row.diameter) << row.index;
        EXPECT_EQ(spore.startOpacity, 0.9);
        EXPECT_EQ(spore.motion.duration, 900);
    }
    EXPECT_FALSE(SporeLook::make({theme, false, true}, 0).motion.animated);
}

TEST(HighlightLooks, BackgroundOpacityByTransparencySettingAndRequest) {
    const Theme& theme = Themes::defaultTheme();
    struct Row {
        bool reduceTransparency, forceOpaque, opaque;
    };
    // Either flag alone makes the background opaque.
    const Row rows[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.reduceTransparency << row.forceOpaque);
        const auto look = BackgroundLook::make(theme, row.reduceTransparency, row.forceOpaque);
        EXPECT_EQ(look.opaque, row.opaque);
        EXPECT_EQ(look.material, !row.opaque);
        EXPECT_NEAR(look.top.alphaF(), row.opaque ? 1.0 : 0.9, 0.002);
        EXPECT_NEAR(look.bottom.alphaF(), row.opaque ? 1.0 : 0.9, 0.002);
        // rgb() leaves out the alpha, so this compares the colour alone while the opacity is
        // checked above.
        EXPECT_EQ(look.top.rgb(), StyleColor::of(theme.bgTop).rgb());
        EXPECT_EQ(look.glow, StyleColor::at(theme.glow, row.opaque ? 0.12 : 0.22));
        EXPECT_EQ(look.glowRadius, 220);
    }
}

}  // namespace
}  // namespace lanternfig
