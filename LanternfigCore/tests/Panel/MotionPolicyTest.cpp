/*
 * Checks which motion effects each tier allows. Reduce motion overrides the tier, so rich then
 * gives the same as quiet.
 */
#include <gtest/gtest.h>

#include "Panel/MotionPolicy.h"

namespace lanternfig {
namespace {

TEST(MotionPolicy, Effects) {
    const MotionEffects allOn{true, true, true, true, true};
    struct Case {
        MotionTier tier;
        bool reduceMotion;
        MotionEffects expected;
    } cases[] = {
        {MotionTier::quiet, false, MotionEffects::none()},
        {MotionTier::quiet, true, MotionEffects::none()},
        {MotionTier::rich, false, allOn},
        {MotionTier::rich, true, MotionEffects::none()},
    };
    for (const auto& c : cases) {
        auto effects = MotionPolicy::effects(c.tier, c.reduceMotion);
        EXPECT_EQ(effects, c.expected) << static_cast<int>(c.tier) << " " << c.reduceMotion;
        // The cross-fade stays on in all four cases, since even none() keeps it as its last flag.
        EXPECT_TRUE(effects.crossFade);
    }
    EXPECT_EQ(MotionEffects::none(), (MotionEffects{false, false, false, false, true}));
}

}  // namespace
}  // namespace lanternfig
