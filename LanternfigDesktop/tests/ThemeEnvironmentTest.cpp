/*
 * Checks how ThemeEnvironment turns settings into the values that the views read: theme, colours,
 * opacity and motion. Most tests change a live object and read it again, since the settings can
 * change while the program runs. Signal spies and the revision number show that a change is told
 * once and that setting the same value again is silent. One test covers the environments handed
 * out per window.
 */
#include "ThemeEnvironment.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "StyleColor.h"
#include "Themes/Themes.h"

namespace lanternfig {
namespace {

TEST(ThemeEnvironment, DefaultsAreTheDefaultThemeOpaqueOffQuietHoverAndCrossFadeOnly) {
    ThemeEnvironment environment;
    EXPECT_EQ(environment.theme(), Themes::defaultTheme());
    EXPECT_EQ(environment.themeId(), "mycelium");
    EXPECT_FALSE(environment.forceOpaque());
    EXPECT_FALSE(environment.richHover());
    EXPECT_EQ(environment.motionEffects(), MotionEffects::none());
    EXPECT_FALSE(environment.forcedKillState());
    EXPECT_EQ(environment.accent(), StyleColor::of(Themes::defaultTheme().accent));
}

TEST(ThemeEnvironment, IncreasedContrastDrawsTheVariantAndBackWithoutLosingTheTheme) {
    ThemeEnvironment environment;
    environment.setThemeId("sky-blue");
    // The spy starts after the theme is chosen, so it counts only the contrast change.
    QSignalSpy changes(&environment, &ThemeEnvironment::themeChanged);
    environment.setIncreasedContrast(true);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(environment.theme(), Themes::skyBlue().increasedContrast());
    EXPECT_EQ(environment.edge(), StyleColor::of(Themes::skyBlue().increasedContrast().edge));
    // The id still names the chosen theme while the variant is drawn; that is what lets the next
    // step return to it.
    EXPECT_EQ(environment.themeId(), "sky-blue");
    environment.setIncreasedContrast(false);
    EXPECT_EQ(environment.theme(), Themes::skyBlue());
}

TEST(ThemeEnvironment, SettersTellOnlyOnARealChangeAndEveryChangeBumpsTheRevision) {
    ThemeEnvironment environment;
    QSignalSpy looks(&environment, &ThemeEnvironment::lookChanged);
    const int before = environment.revision();
    // Both values are already the defaults, so neither call may signal.
    environment.setThemeId("mycelium");
    environment.setForceOpaque(false);
    EXPECT_EQ(looks.count(), 0);
    environment.setThemeId("mono");
    environment.setForceOpaque(true);
    EXPECT_EQ(looks.count(), 2);
    // Compared with the number read at the start, so the test does not depend on where the
    // revision begins.
    EXPECT_EQ(environment.revision(), before + 2);
}

TEST(ThemeEnvironment, TiersFollowReduceMotionWhileRunning) {
    ThemeEnvironment environment;
    environment.useTier(true);
    EXPECT_TRUE(environment.richHover());
    EXPECT_EQ(environment.motionEffects(), MotionPolicy::effects(MotionTier::rich, false));
    // Reduced motion overrides the rich tier without forgetting it: switching it off brings rich
    // hover back with no second useTier call.
    environment.setReduceMotion(true);
    EXPECT_FALSE(environment.richHover());
    EXPECT_EQ(environment.motionEffects(), MotionEffects::none());
    environment.setReduceMotion(false);
    EXPECT_TRUE(environment.richHover());
    environment.useTier(false);
    EXPECT_FALSE(environment.richHover());
    EXPECT_EQ(environment.motionEffects(), MotionEffects::none());
}

TEST(ThemeEnvironment, DesktopPreferencesArriveWhileRunning) {
    ThemeEnvironment environment;
    DesktopAccessibility desktop;
    desktop.apply("org.gnome.desktop.interface", "enable-animations", false);
    desktop.apply("org.freedesktop.appearance", "contrast", 1u);
    environment.applyDesktop(desktop);
    EXPECT_TRUE(environment.reduceMotion());
    EXPECT_TRUE(environment.increasedContrast());
    EXPECT_FALSE(environment.iconButton(true, false, false, 0, QColor(Qt::white)).hoverMotion.animated);
    // A fresh set of preferences must clear both settings again, so applyDesktop has to copy
    // values that are off as well as those that are on.
    environment.applyDesktop(DesktopAccessibility{});
    EXPECT_FALSE(environment.reduceMotion());
    EXPECT_FALSE(environment.increasedContrast());
}

TEST(ThemeEnvironment, EachWindowHasItsOwnAndNoWindowSeesTheDefaults) {
    QQuickWindow first, second;
    ThemeEnvironment* a = ThemeEnvironment::forWindow(&first);
    // Compares pointers: asking twice for one window must give the same object, or settings made
    // through one would be missing from the other.
    EXPECT_EQ(ThemeEnvironment::forWindow(&first), a);
    EXPECT_NE(ThemeEnvironment::forWindow(&second), a);
    a->setThemeId("forest");
    EXPECT_EQ(ThemeEnvironment::forWindow(&second)->themeId(), "mycelium");
    // A null window still gives a usable environment, one with the default theme that the change
    // to the first window did not touch.
    EXPECT_EQ(ThemeEnvironment::forWindow(nullptr)->themeId(), "mycelium");
    EXPECT_TRUE(a->followDesktop());
}

TEST(ThemeEnvironment, ColoursAtAnOpacityNeverExceedFullOpacity) {
    ThemeEnvironment environment;
    const RGBA surface = environment.theme().surface;
    // Expects the plain product, which holds only while it stays within 1: a surface alpha of 0.5
    // gives 0.8, but 0.7 would give 1.12 and be capped. The tolerance is wider than half a step of
    // an 8-bit alpha, about 0.002.
    EXPECT_NEAR(environment.at("surface", 1.6).alphaF(), surface.a * 1.6, 0.003);
    EXPECT_EQ(environment.at("accent", 1.6).alphaF(), 1.0);
    // An unknown colour name gives transparent.
    EXPECT_EQ(environment.at("nonsense", 1), QColor(Qt::transparent));
}

}  // namespace
}  // namespace lanternfig
