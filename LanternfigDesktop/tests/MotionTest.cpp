#include "Motion.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

TEST(Motion, ReduceMotionNeverAnimatesAndTheTiersChooseTheirCurves) {
    const Motion spring = Motion::spring(0.3, 0.6);
    EXPECT_FALSE(Motion::forHover(true, true, spring, 0.12).animated);
    EXPECT_FALSE(Motion::forHover(true, false, spring, 0.12).animated);
    EXPECT_FALSE(Motion::forPress(true).animated);
    EXPECT_EQ(Motion::forHover(false, true, spring, 0.12), spring);
    const Motion quiet = Motion::forHover(false, false, spring, 0.12);
    EXPECT_TRUE(quiet.animated);
    EXPECT_FALSE(quiet.isSpring);
    EXPECT_EQ(quiet.duration, 120);
    EXPECT_EQ(quiet.easing, QEasingCurve::OutCubic);
    EXPECT_EQ(Motion::forPress(false).duration, 80);
}

TEST(Motion, ASpringOvershootsAsMuchAsItsDampingAllows) {
    // An underdamped spring of damping fraction 0.6 peaks about 9.5 % past
    // its target; the curve that stands in for it must do the same.
    const Motion spring = Motion::spring(0.3, 0.6);
    ASSERT_EQ(spring.easing, QEasingCurve::OutBack);
    QEasingCurve curve(QEasingCurve::OutBack);
    curve.setOvershoot(spring.overshoot);
    double peak = 0;
    for (int i = 0; i <= 1000; ++i) peak = std::max(peak, curve.valueForProgress(i / 1000.0));
    EXPECT_NEAR(peak, 1.0948, 0.003);
    // Stiffer damping overshoots less; critical damping not at all.
    EXPECT_LT(Motion::spring(0.32, 0.72).overshoot, spring.overshoot);
    EXPECT_EQ(Motion::spring(0.3, 1.0).easing, QEasingCurve::OutCubic);
    EXPECT_EQ(spring.duration, 450);
}

}  // namespace
}  // namespace lanternfig
