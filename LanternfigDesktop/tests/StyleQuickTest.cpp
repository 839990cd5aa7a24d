// The style's components in Qt Quick, offscreen: that they show the end
// values of their looks under the pointer and the keyboard, that reduced
// motion makes every change immediate, and that they show text as text.
#include <QColor>

#include "StyleColor.h"
#include "testing/QuickFixture.h"
#include "ThemeEnvironment.h"
#include "Themes/Themes.h"

namespace lanternfig {
namespace {

// All the controls share `theEnv`, so one setter called on it from a test reaches every one of
// them. The highlight gets its hover from the MouseArea inside it, and is `fresh` throughout, so
// its ring depends on the motion effects alone.
const QByteArray controlsView = R"(
import QtQuick
import Lanternfig.Style 1.0
Window {
    width: 420; height: 220
    ThemeEnvironment { id: theEnv; objectName: "env" }
    Row {
        x: 30; y: 60; spacing: 40
        PillButton { objectName: "pill"; env: theEnv; text: "Open" }
        IconButton { objectName: "icon"; env: theEnv; glyph: "refresh"; spin: 90 }
        KillButton { objectName: "kill"; env: theEnv; text: "Stop" }
        LinkButton { objectName: "link"; env: theEnv; text: "3 hidden" }
    }
    RowHighlight {
        objectName: "highlight"; env: theEnv
        x: 30; y: 130; width: 300; height: 50
        hovering: area.containsMouse; fresh: true
        MouseArea { id: area; anchors.fill: parent; hoverEnabled: true }
    }
}
)";

// Finds the named parts inside each control and reads their live properties. A value read during
// an animation is an intermediate one, so tests that allow motion poll for the end value with
// waitFor().
class StyleQuick : public testing::QuickFixture {
protected:
    ThemeEnvironment* env() { return qobject_cast<ThemeEnvironment*>(object("env")); }
    QColor capsuleColour(const char* control) {
        return find(item(control), "capsule")->property("color").value<QColor>();
    }
    QColor discColour() { return find(item("icon"), "disc")->property("color").value<QColor>(); }
    // Runs the event loop while it polls, so animations advance, and returns as soon as the
    // condition holds or after three seconds.
    bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 3000); }
};

// One window serves both tiers, quiet first. The colours must come out the same in each; growth
// and turn belong to the rich tier, while the shrink of a press belongs to both.
TEST_F(StyleQuick, HoverAndPressEndValuesInBothTiers) {
    ASSERT_TRUE(load(controlsView));
    const Theme& theme = Themes::defaultTheme();
    for (bool rich : {false, true}) {
        SCOPED_TRACE(rich ? "rich" : "quiet");
        env()->setRichHover(rich);
        QQuickItem* pill = item("pill");
        hover(pill);
        // Scales are compared within a tolerance, since they are the product of animated
        // floating-point values.
        EXPECT_TRUE(waitFor([&] { return std::abs(shownScale(pill) - (rich ? 1.05 : 1.0)) < 1e-6; }))
            << shownScale(pill);
        EXPECT_TRUE(waitFor([&] { return capsuleColour("pill") == StyleColor::at(theme.text, 0.18); }));
        press(pill);
        // The pressed scale replaces the hover growth instead of multiplying it: 1.05 times 0.95
        // would give 0.9975 in the rich tier and fail here.
        EXPECT_TRUE(waitFor([&] { return std::abs(shownScale(pill) - 0.95) < 1e-6; })) << shownScale(pill);
        release(pill);

        QQuickItem* icon = item("icon");
        hover(icon);
        // The 90 degrees are the `spin` the view gives this button; the quiet tier ignores it.
        EXPECT_TRUE(waitFor([&] { return icon->rotation() == (rich ? 90 : 0); })) << icon->rotation();
        EXPECT_TRUE(waitFor([&] { return std::abs(shownScale(icon) - (rich ? 1.1 : 1.0)) < 1e-6; }));
        EXPECT_TRUE(waitFor([&] { return discColour() == StyleColor::at(theme.text, 0.12); }));
        press(icon);
        // Pressed while hovered: shrunk, yet still turned in the rich tier.
        EXPECT_TRUE(waitFor([&] { return std::abs(shownScale(icon) - 0.92) < 1e-6; })) << shownScale(icon);
        // Read without waiting, because the turn was already complete before the press and must
        // not have started back.
        EXPECT_EQ(icon->rotation(), rich ? 90 : 0);
        release(icon);

        QQuickItem* kill = item("kill");
        hover(kill);
        EXPECT_TRUE(waitFor([&] { return capsuleColour("kill") == StyleColor::of(theme.kill); }));
        EXPECT_TRUE(waitFor([&] { return std::abs(shownScale(kill) - (rich ? 1.06 : 1.0)) < 1e-6; }));

        QQuickItem* link = item("link");
        hover(link);
        // The underline is not animated, so it is checked straight after the hover.
        EXPECT_TRUE(find(link, "label")->property("font").value<QFont>().underline());
        hoverAway();
        // Waits for rest, so that the next tier does not start from this one's growth.
        EXPECT_TRUE(waitFor([&] { return std::abs(shownScale(pill) - 1) < 1e-6 && std::abs(shownScale(icon) - 1) < 1e-6; }));
    }
}

TEST_F(StyleQuick, ReducedMotionMakesEveryChangeImmediate) {
    ASSERT_TRUE(load(controlsView));
    const Theme& theme = Themes::defaultTheme();
    env()->setRichHover(true);
    // These effects let the fresh ring show; the end of the test swaps them for none to take it
    // away.
    env()->setMotionEffects(MotionPolicy::effects(MotionTier::rich, false));

    // With motion, a change is still under way right after the event...
    QQuickItem* pill = item("pill");
    hover(pill);
    EXPECT_NE(shownScale(pill), 1.05);
    hoverAway();
    // Gives the pill time to return to rest, so that what follows starts from a still window and
    // not from an animation begun before motion was reduced.
    QTest::qWait(700);

    // ...with reduced motion, every value is at its end at once, and the
    // rich tier's turn, growth, lift and bar still happen.
    env()->setReduceMotion(true);
    QQuickItem* icon = item("icon");
    QQuickItem* kill = item("kill");
    QQuickItem* highlight = item("highlight");
    auto* bar = find(highlight, "hoverBar");
    hover(pill);
    // From here on values are read directly, without waitFor(), so anything still animating fails.
    EXPECT_DOUBLE_EQ(shownScale(pill), 1.05);
    EXPECT_EQ(capsuleColour("pill"), StyleColor::at(theme.text, 0.18));
    press(pill);
    EXPECT_DOUBLE_EQ(shownScale(pill), 0.95);
    release(pill);
    hover(icon);
    EXPECT_EQ(icon->rotation(), 90);
    EXPECT_DOUBLE_EQ(shownScale(icon), 1.1);
    EXPECT_EQ(discColour(), StyleColor::at(theme.text, 0.12));
    hover(kill);
    EXPECT_EQ(capsuleColour("kill"), StyleColor::of(theme.kill));
    EXPECT_DOUBLE_EQ(shownScale(kill), 1.06);
    hover(highlight);
    // The highlight grows through its own `scale` property. At 1.012 the row of 300 pixels is
    // 303.6 wide.
    EXPECT_DOUBLE_EQ(highlight->scale(), 1.012);
    EXPECT_EQ(bar->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(shownScale(bar), 1.0);  // the bar's own Scale is vertical only
    hoverAway();
    EXPECT_DOUBLE_EQ(highlight->scale(), 1.0);
    EXPECT_EQ(bar->opacity(), 0.0);
    EXPECT_DOUBLE_EQ(shownScale(icon), 1.0);
    EXPECT_EQ(icon->rotation(), 0);
    // The fresh ring appears and goes at once.
    auto* ring = find(highlight, "freshRing");
    EXPECT_EQ(ring->opacity(), 1.0);
    // `fresh` is still true, so the ring goes only because the effects are off.
    env()->setMotionEffects(MotionEffects::none());
    EXPECT_EQ(ring->opacity(), 0.0);
}

TEST_F(StyleQuick, KeyboardFocusRingsTheStopButtonUnlessALookIsPinned) {
    ASSERT_TRUE(load(controlsView));
    env()->setReduceMotion(true);
    QQuickItem* kill = item("kill");
    auto* ring = find(kill, "focusRing");
    EXPECT_FALSE(ring->isVisible());
    // The reason matters: forceActiveFocus() without one does not count as the keyboard's focus,
    // and the ring would stay hidden.
    kill->forceActiveFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(ring->isVisible());
    // The pointer is not on the button; keyboard focus alone gives it the same full colour as
    // hovering.
    EXPECT_EQ(capsuleColour("kill"), StyleColor::of(Themes::defaultTheme().kill));
    // Nothing has taken the focus away, so this shows that a pinned look wins over the real state,
    // for the ring and the colour alike.
    env()->setForcedKillState(KillVisualState::rest);
    EXPECT_FALSE(ring->isVisible());
    EXPECT_EQ(capsuleColour("kill"), StyleColor::of(Themes::defaultTheme().killRestBackground()));
}

TEST_F(StyleQuick, LabelsShowMarkupAsTheCharactersItIsMadeOf) {
    ASSERT_TRUE(load(controlsView));
    // Read as rich text, this would give a bold letter and try to load a local image.
    const QString markup = "<b>x</b><img src=\"file:///etc/passwd\">";
    for (const char* name : {"pill", "kill", "link"}) {
        item(name)->setProperty("text", markup);
        auto* label = find(item(name), "label");
        ASSERT_TRUE(label) << name;
        // This is the deciding check: `text` returns the string it was given whatever the format,
        // so the comparison after it would pass for a label that renders markup too.
        EXPECT_EQ(label->property("textFormat").toInt(), 0) << name;  // Text.PlainText
        EXPECT_EQ(label->property("text").toString(), markup) << name;
    }
}

TEST_F(StyleQuick, SporesFlyOutOnceShownAndAtOnceUnderReducedMotion) {
    for (bool reduce : {true, false}) {
        SCOPED_TRACE(reduce ? "reduced" : "animated");
        // The flag is written into the QML so that it holds from the start. The Loader is
        // inactive, so no burst exists until the test asks for one.
        ASSERT_TRUE(load(QByteArray(R"(
import QtQuick
import Lanternfig.Style 1.0
Window {
    width: 200; height: 200
    ThemeEnvironment { id: theEnv; reduceMotion: )") + (reduce ? "true" : "false") + R"( }
    Loader { objectName: "loader"; x: 100; y: 120; active: false; sourceComponent: SporeBurst { env: theEnv } }
}
)"));
        // Creates the burst now, in a window that is already loaded, so the position read next is
        // that of its first moment.
        item("loader")->setProperty("active", true);
        auto* spore = find(item("loader"), "spore0");
        ASSERT_TRUE(spore);
        // Comes to -48.5, which a double holds exactly, so the wait below can compare with ==.
        const double endX = -46 - 2.5;
        if (reduce) {
            EXPECT_DOUBLE_EQ(spore->x(), endX);
            EXPECT_EQ(spore->opacity(), 0.0);
        } else {
            // Shows that the flight really is animated; a spore placed at its end at once would
            // satisfy the wait that follows as well.
            EXPECT_NE(spore->x(), endX);
            EXPECT_TRUE(QTest::qWaitFor([&] { return spore->x() == endX && spore->opacity() == 0; }, 3000));
        }
    }
}

// The background is given no `env`, so it has to find its window's environment itself, the one
// forWindow() returns.
TEST_F(StyleQuick, TheBackgroundFollowsItsWindowsEnvironmentWhileRunning) {
    ASSERT_TRUE(load(R"(
import QtQuick
import Lanternfig.Style 1.0
Window {
    width: 200; height: 200
    ThemedBackground { objectName: "background"; anchors.fill: parent }
}
)"));
    ThemeEnvironment* environment = ThemeEnvironment::forWindow(window.get());
    // Stops following the desktop first, so that the values set below are the test's own.
    environment->setFollowDesktop(false);
    auto* background = item("background");
    auto* material = find(background, "material");
    EXPECT_TRUE(material->isVisible());
    environment->setReduceTransparency(true);
    EXPECT_FALSE(material->isVisible());
    // Switched back before the window is forced opaque, so that each setting is shown to hide the
    // material by itself.
    environment->setReduceTransparency(false);
    environment->setForceOpaque(true);
    EXPECT_FALSE(material->isVisible());
    environment->setThemeId("sky-blue");
    // value() gives a copy of the look, so it is read after the theme has changed.
    const QColor top = background->property("look").value<BackgroundLook>().top;
    EXPECT_EQ(top, StyleColor::of(Themes::skyBlue().bgTop));
}

TEST_F(StyleQuick, TheMarkIsDrawnInTheAccentColour) {
    ASSERT_TRUE(load(R"(
import QtQuick
import Lanternfig.Style 1.0
Window {
    width: 120; height: 120; color: "black"
    MushroomMark { objectName: "mark"; x: 28; y: 28; size: 64 }
}
)"));
    const QImage image = settle();
    // The middle of the stem, inside the artwork.
    const double ratio = window->effectiveDevicePixelRatio();
    // The image is in device pixels, the view in logical ones. The mark starts at 28 and is 64 in
    // size, so its middle is at x = 28 + 32 = 60, and four fifths down is y = 28 + 51.2 = 79.2. At
    // a ratio of 2 that is pixel (120, 158).
    const QColor stem = image.pixelColor(QPoint(int(60 * ratio), int(28 * ratio + 64 * 0.8 * ratio)));
    EXPECT_EQ(stem.rgb(), StyleColor::of(Themes::defaultTheme().accent).rgb());
}

}  // namespace
}  // namespace lanternfig
