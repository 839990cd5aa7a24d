// The floating panel's controller over a fake window and fake screens: where
// it opens, snapping after a drag, the saved state, fading, re-fitting when
// a screen goes, and reopening at launch.
#include "Floating/FloatingPanelController.h"

#include <gtest/gtest.h>

#include "FakeFloatingWindow.h"
#include "Settings/SettingsBackend.h"
#include "Settings/SettingsStore.h"

namespace lanternfig {
namespace {

using testing::FakeFloatingWindow;
using testing::FakeScreens;

// Screens in y-up points: a 1920 x 1080 laptop (its bar takes 30 at the top)
// and a 1280 x 1024 screen to its right.
constexpr Rect laptop{0, 0, 1920, 1050};
// It begins at x 1920, where the laptop ends, so a frame at x 2200 lies on this screen alone and
// is on no screen once just the laptop is listed.
constexpr Rect external{1920, 0, 1280, 1024};

// The order of the members matters: the controller takes the settings and the screens, so they are
// declared before it and outlive it.
class FloatingController : public ::testing::Test {
protected:
    FloatingController() {
        controller.setReduceMotion(false);
    }
    // The cast holds because the factory below makes this one type. The result is dereferenced
    // unchecked, so a test calls this after the controller has opened.
    FakeFloatingWindow& window() { return *static_cast<FakeFloatingWindow*>(controller.window()); }
    void setFloating(const std::function<void(FloatingPanelState&)>& change) { settings.updateFloating(change); }

    std::shared_ptr<FakeScreens> screens = [] {
        auto fake = std::make_shared<FakeScreens>();
        fake->list = {laptop};
        return fake;
    }();
    SettingsStore settings{std::make_unique<MemorySettingsBackend>()};
    int windowsMade = 0;
    FloatingPanelController controller{settings, screens, [this] {
                                           ++windowsMade;
                                           auto made = std::make_unique<FakeFloatingWindow>();
                                           // A setFrame by the controller itself also ends up
                                           // here, so moved() runs while the controller is still
                                           // inside its own call.
                                           made->onMoved = [this] { controller.moved(); };
                                           return made;
                                       }};
};

TEST_F(FloatingController, OpensAtTheSavedFrameWhenItIsOnAScreenElseInTheDefaultPlace) {
    struct Case {
        const char* name;
        std::vector<Rect> screens;
        std::optional<Rect> saved;
        std::optional<Point> topLeft;
        Density density;
        Rect expected;
    };
    // In the compact default place x is 1920 - 12 - 470 = 1438 and y is 1050 - 12 - 440 = 598. As
    // y grows upward, the top edge is at 598 + 440 = 1038, which is 12 under the screen's top.
    // Hanging from the corner (600, 900) puts the bottom at 900 - 440 = 460.
    const Case cases[] = {
        {"nothing saved: 12 from the main screen's right and top edges", {laptop}, std::nullopt, std::nullopt,
         Density::compact, {1920 - 12 - 470, 1050 - 12 - 440, 470, 440}},
        {"nothing saved, cards", {laptop}, std::nullopt, std::nullopt, Density::cards,
         {1920 - 12 - 420, 1050 - 12 - 440, 420, 440}},
        {"saved on the one screen", {laptop}, Rect{100, 200, 500, 300}, std::nullopt, Density::compact,
         {100, 200, 500, 300}},
        {"saved on the second of two screens", {laptop, external}, Rect{2200, 300, 450, 400}, std::nullopt,
         Density::compact, {2200, 300, 450, 400}},
        {"saved wins over the popover's corner", {laptop}, Rect{100, 200, 500, 300}, Point{600, 900},
         Density::compact, {100, 200, 500, 300}},
        {"saved on a screen that is gone", {laptop}, Rect{2200, 300, 450, 400}, std::nullopt, Density::compact,
         {1920 - 12 - 470, 1050 - 12 - 440, 470, 440}},
        {"first detach: hangs from the popover's corner", {laptop}, std::nullopt, Point{600, 900},
         Density::compact, {600, 900 - 440, 470, 440}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens->list = c.screens;
        settings.setDensity(c.density);
        // Written in each round, also when there is nothing saved, because the round before left
        // its own frame in the settings.
        setFloating([&](FloatingPanelState& state) { state.frame = c.saved; });
        controller.open(c.topLeft);
        EXPECT_EQ(window().frame(), c.expected);
        EXPECT_TRUE(window().isVisible());
        EXPECT_TRUE(settings.floating().isOpen);
        // The controller's own move is not the user's: the saved frame is the one it set.
        EXPECT_EQ(settings.floating().frame, c.expected);
        controller.close();
        EXPECT_FALSE(settings.floating().isOpen);
    }
    EXPECT_EQ(windowsMade, 1);  // closing keeps the window for the next open
}

TEST_F(FloatingController, ADragReleasedWithin20OfTheInsetLineSnapsAndEveryMoveIsSaved) {
    // The top edge's line is at 1050 - 8 = 1042. Dropped 19 below it, the panel has y 583 and its
    // top at 1023; snapping lifts y to 602. At 21 below, y stays 581, so the snap distance of 20
    // is tested from both sides.
    struct Case {
        const char* name;
        Rect dropped, expected;
    };
    // The inset lines of the laptop are 8 inside its edges.
    const Case cases[] = {
        {"left edge 19 from the line", {8 + 19, 300, 470, 440}, {8, 300, 470, 440}},
        {"left edge 21 from the line", {8 + 21, 300, 470, 440}, {8 + 21, 300, 470, 440}},
        {"top edge 19 from the line", {700, 1050 - 8 - 19 - 440, 470, 440}, {700, 1050 - 8 - 440, 470, 440}},
        {"top edge 21 from the line", {700, 1050 - 8 - 21 - 440, 470, 440}, {700, 1050 - 8 - 21 - 440, 470, 440}},
        {"far from every edge", {700, 300, 470, 440}, {700, 300, 470, 440}},
    };
    controller.open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel stays open through all the cases, so each drag starts where the last one
        // ended. The move is reported at once, but the snap waits for dragFinished().
        window().dragTo(c.dropped);
        EXPECT_EQ(settings.floating().frame, c.dropped);  // saved while it moves
        controller.dragFinished();
        EXPECT_EQ(window().frame(), c.expected);
        EXPECT_EQ(settings.floating().frame, c.expected);
    }
    // A resize is saved when it ends.
    window().frame_ = Rect{100, 100, 600, 500};
    // The frame was written straight into the field, which reports no move, so the new size can
    // reach the settings only through this call.
    controller.resizeFinished();
    EXPECT_EQ(settings.floating().frame, (Rect{100, 100, 600, 500}));
}

TEST_F(FloatingController, AReleaseWithoutADragLeavesThePanelWhereItStands) {
    // Opened from code 10 from the left inset line: inside the snap distance.
    const Rect near{8 + 10, 300, 470, 440};
    setFloating([&](FloatingPanelState& state) { state.frame = near; });
    controller.open();
    // Opening has set the frame and so reported a move of its own. That move must not count as a
    // drag, or this release would pull the panel from x 18 to 8.
    controller.dragFinished();  // a click on the background
    EXPECT_EQ(window().frame(), near);
    EXPECT_EQ(settings.floating().frame, near);

    // After a real drag it snaps once; the next plain click changes nothing.
    window().dragTo(Rect{8 + 15, 300, 470, 440});
    controller.dragFinished();
    EXPECT_EQ(window().frame(), (Rect{8, 300, 470, 440}));
    // At x 13 it is 5 from the line, well within reach, and no move is reported. If the earlier
    // drag were still remembered, the next release would snap it.
    window().frame_ = Rect{8 + 5, 300, 470, 440};  // as a resize would leave it
    controller.dragFinished();
    EXPECT_EQ(window().frame(), (Rect{8 + 5, 300, 470, 440}));
}

TEST_F(FloatingController, FadesWhileThePointerIsAwayAndNotWhileACardShows) {
    // The two opacities tried in this test, 0.05 here and 1.0 further down, lie outside the range
    // the controller applies: they come out as 0.2 and 0.9.
    setFloating([](FloatingPanelState& state) {
        state.ghostEnabled = true;
        state.ghostOpacity = 0.05;
    });
    controller.open();
    EXPECT_DOUBLE_EQ(window().opacity(), 0.2);  // the pointer is elsewhere; at most this faint
    // The panel appears already faded; the later changes, with the panel on screen, are animated.
    EXPECT_FALSE(window().lastOpacityAnimated);

    controller.pointerChanged(true);
    EXPECT_DOUBLE_EQ(window().opacity(), 1.0);
    EXPECT_TRUE(window().lastOpacityAnimated);
    controller.pointerChanged(false);
    EXPECT_DOUBLE_EQ(window().opacity(), 0.2);

    // No controller call follows, so the controller has to notice the changed setting by itself.
    setFloating([](FloatingPanelState& state) { state.ghostOpacity = 1.0; });
    EXPECT_DOUBLE_EQ(window().opacity(), 0.9);

    controller.setHasPrompt(true);
    EXPECT_DOUBLE_EQ(window().opacity(), 1.0);
    controller.setHasPrompt(false);
    EXPECT_DOUBLE_EQ(window().opacity(), 0.9);

    // The field alone tells nobody; the controller looks at it again when activeChanged() is
    // called. The same goes for setting it back below, which takes effect at the next such call.
    window().active = true;
    controller.activeChanged();
    EXPECT_DOUBLE_EQ(window().opacity(), 1.0);
    window().active = false;

    controller.setReduceMotion(true);
    controller.activeChanged();
    EXPECT_DOUBLE_EQ(window().opacity(), 0.9);
    EXPECT_FALSE(window().lastOpacityAnimated);

    setFloating([](FloatingPanelState& state) { state.ghostEnabled = false; });
    EXPECT_DOUBLE_EQ(window().opacity(), 1.0);
}

TEST_F(FloatingController, OpensWithThePointerInsideAtFullOpacity) {
    setFloating([](FloatingPanelState& state) { state.ghostEnabled = true; });
    // This is 100 in from the right and top edges of the default place, so it is inside the panel
    // at both the compact and the cards size. Nobody calls pointerChanged(), so open() has to find
    // out where the pointer is.
    screens->pointerAt = {1920 - 12 - 100, 1050 - 12 - 100};
    controller.open();
    EXPECT_TRUE(controller.pointerInside());
    EXPECT_DOUBLE_EQ(window().opacity(), 1.0);
}

TEST_F(FloatingController, AScreenThatGoesTakesThePanelOntoARemainingOne) {
    screens->list = {laptop, external};
    setFloating([](FloatingPanelState& state) { state.frame = Rect{2200, 300, 450, 400}; });
    controller.open();
    screens->list = {laptop};
    // The panel spans x 2200 to 2650, wholly beyond the laptop's right edge at 1920. It has to
    // move without being resized, and the new place is saved as well.
    controller.screensChanged();
    const Rect now = window().frame();
    EXPECT_LE(now.maxX(), laptop.maxX());
    EXPECT_EQ(now.size, (Size{450, 400}));
    EXPECT_EQ(settings.floating().frame, now);

    controller.close();
    // The panel now stands on the laptop, which is no longer listed, so an open panel would have
    // to move here.
    screens->list = {external};
    controller.screensChanged();  // closed: nothing moves
    EXPECT_EQ(window().frame(), now);
}

TEST_F(FloatingController, ReopensAtLaunchOnlyWhenOpenAndAskedTo) {
    struct Case {
        bool wasOpen, reopen, opens;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                         Case{false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "open " << c.wasOpen << ", reopen " << c.reopen);
        // Each case has a store and a controller of its own, so the flags of one launch can't leak
        // into the next.
        SettingsStore store{std::make_unique<MemorySettingsBackend>()};
        store.updateFloating([&](FloatingPanelState& state) {
            state.isOpen = c.wasOpen;
            state.reopenAtLaunch = c.reopen;
            state.frame = Rect{100, 200, 500, 300};
        });
        FloatingPanelController launch(store, screens, [] { return std::make_unique<FakeFloatingWindow>(); });
        launch.restoreAtLaunch();
        EXPECT_EQ(launch.isOpen(), c.opens);
        // In the second case the store starts as open and must end as closed: when the panel isn't
        // to be reopened, the launch clears the flag.
        EXPECT_EQ(store.floating().isOpen, c.opens);
        // The window is looked at only when the panel opened, since otherwise there may be none.
        if (c.opens) EXPECT_EQ(launch.window()->frame(), (Rect{100, 200, 500, 300}));
    }
}

}  // namespace
}  // namespace lanternfig
