/*
 * Checks the geometry that places the floating panel: choosing a screen for a frame, clamping into
 * it, snapping to its edges and restoring a saved position. Restoring brings the others together,
 * since it must pick a screen, judge whether the saved frame is still visible there and otherwise
 * fall back to a top-left point or the default corner. The y axis points up, so a frame's top is
 * its maxY. Fixed cases pin exact numbers, and a random run then checks rules that hold for
 * whatever frame comes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Panel/PanelGeometry.h"

namespace lanternfig {

// GoogleTest finds this by argument-dependent lookup, so it must stay in Rect's own namespace;
// inside the unnamed one below it would not be found.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.minX() << ", " << r.minY() << ", " << r.width() << ", " << r.height() << ")";
}

namespace {

using namespace PanelGeometry;

// The largest overlapping area wins, and a tie goes to the earlier screen. Without overlap the
// distance from the frame's centre decides: in the tied case the centre is at y = 150, 50 above
// the top of a and 50 below the bottom of above.
TEST(PanelGeometry, ScreenForFrame) {
    const Rect a{0, 0, 100, 100};
    const Rect b{100, 0, 100, 100};
    const Rect above{0, 200, 100, 100};
    struct Case {
        const char* name;
        Rect frame;
        std::vector<Rect> screens;
        std::optional<Rect> expected;
    } cases[] = {
        {"no screens", {0, 0, 10, 10}, {}, std::nullopt},
        {"overlapping two screens equally: the earlier", {50, 0, 100, 50}, {a, b}, a},
        {"overlapping two screens equally, other order", {50, 0, 100, 50}, {b, a}, b},
        {"larger overlap wins over order", {120, 0, 100, 50}, {a, b}, b},
        {"far left: the screen nearest the centre", {-500, 230, 200, 40}, {a, above}, above},
        {"far left at equal distances: the earlier", {-500, 130, 200, 40}, {a, above}, a},
        {"far left at equal distances, other order", {-500, 130, 200, 40}, {above, a}, above},
        {"touching an edge is no overlap", {200, 0, 50, 50}, {a, b}, b},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(screen(c.frame, c.screens), c.expected) << c.name;
    }
}

// Clamping moves a frame no further than needed: with the screen's right edge at 900 and its top
// at 650, a 300 by 200 frame ends at x = 600, y = 450.
TEST(PanelGeometry, ClampAndDefaultFrame) {
    const Rect screenRect{100, 50, 800, 600};
    struct Case {
        const char* name;
        Rect frame;
        Rect expected;
    } clamps[] = {
        {"inside stays", {200, 100, 300, 200}, {200, 100, 300, 200}},
        {"past the right and top edges", {700, 600, 300, 200}, {600, 450, 300, 200}},
        {"past the left and bottom edges", {-50, -400, 300, 200}, {100, 50, 300, 200}},
        {"larger than the screen shrinks to it", {0, 0, 1000, 700}, {100, 50, 800, 600}},
    };
    for (const auto& c : clamps) EXPECT_EQ(clamp(c.frame, screenRect), c.expected) << c.name;

    // The default place is the top right corner less the margin: 1000 - 470 - 12 = 518 and 700 -
    // 440 - 12 = 248.
    EXPECT_EQ(defaultFrame({470, 440}, {100, 0, 900, 700}, 12), (Rect{518, 248, 470, 440}));
    // The size is first cut to the screen's 300 by 200, and then the margin is taken off, which
    // gives -12 on both axes.
    EXPECT_EQ(defaultFrame({470, 440}, {0, 0, 300, 200}, 12), (Rect{-12, -12, 300, 200}));
}

// Each axis snaps by itself to the nearer inset line, from either side of it. A distance of 20
// still snaps and 21 doesn't: a right edge at 972 is 20 short of 992, so x becomes 992 - 200 =
// 792. Ties go to the left and the bottom.
TEST(PanelGeometry, Snap) {
    const Rect s{0, 0, 1000, 800};
    // Inset lines: x = 8 and x = 992, y = 8 and y = 792.
    struct Case {
        const char* name;
        Rect frame;
        std::vector<Rect> screens;
        Rect expected;
    } cases[] = {
        {"15 points from the left inset line", {23, 300, 200, 100}, {s}, {8, 300, 200, 100}},
        {"15 points past the left inset line", {-7, 300, 200, 100}, {s}, {8, 300, 200, 100}},
        {"exactly the threshold from the right", {772, 300, 200, 100}, {s}, {792, 300, 200, 100}},
        {"21 points from both horizontal lines", {29, 300, 942, 100}, {s}, {29, 300, 942, 100}},
        {"as far from left as from right: left", {18, 300, 964, 100}, {s}, {8, 300, 964, 100}},
        {"near the top", {400, 680, 200, 100}, {s}, {400, 692, 200, 100}},
        {"as far from bottom as from top: bottom", {400, 18, 200, 764}, {s}, {400, 8, 200, 764}},
        {"both axes at once, into the corner", {980, 10, 30, 30}, {s}, {962, 8, 30, 30}},
        {"on its own screen, not the first", {1010, 300, 200, 100}, {s, {1000, 0, 800, 800}}, {1008, 300, 200, 100}},
        {"no screens", {23, 300, 200, 100}, {}, {23, 300, 200, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snap(c.frame, c.screens, snapThreshold, snapInset), c.expected) << c.name;
    }
}

// A saved frame is kept if at least a quarter of it is on its screen, and is then clamped: at x =
// 900, 100 of 400 points are visible, so it moves to x = 600. At 901 just 99 are, and the top-left
// point or the default takes over. A top-left of (100, 700) with height 440 gives y = 260.
TEST(PanelGeometry, Restore) {
    const Rect screenRect{0, 0, 1000, 800};
    const Rect large{0, 0, 2000, 1200};
    const Rect second{1000, 0, 900, 700};
    // Default placement on screenRect: (1000 - 470 - 12, 800 - 440 - 12).
    const Rect defaultOnScreen{518, 348, 470, 440};
    struct Case {
        const char* name;
        // A frame without area counts as not saved, unless there is no screen at all to judge it
        // by, when it is returned untouched.
        std::optional<Rect> saved;
        std::optional<Point> topLeft;
        Size defaultSize;
        std::vector<Rect> screens;
        // The default placement prefers this screen and uses the list when it is absent.
        std::optional<Rect> mainScreen;
        Rect expected;
    } cases[] = {
        {"no screens at all", std::nullopt, std::nullopt, {470, 440}, {}, std::nullopt, {0, 0, 470, 440}},
        {"no screens keeps the saved frame as it is",
         Rect{5, 5, 10, 0},
         Point{1, 1},
         {470, 440},
         {},
         std::nullopt,
         {5, 5, 10, 0}},
        {"saved of width 0, no top-left",
         Rect{10, 10, 0, 300},
         std::nullopt,
         {470, 440},
         {screenRect},
         std::nullopt,
         defaultOnScreen},
        {"saved of width 0 with a top-left",
         Rect{10, 10, 0, 300},
         Point{100, 700},
         {470, 440},
         {screenRect},
         std::nullopt,
         {100, 260, 470, 440}},
        {"small saved frame grows, top-left kept",
         Rect{100, 500, 300, 100},
         std::nullopt,
         {470, 440},
         {large},
         std::nullopt,
         {100, 440, 400, 160}},
        {"exactly a quarter on its screen",
         Rect{900, 100, 400, 200},
         std::nullopt,
         {470, 440},
         {screenRect},
         std::nullopt,
         {600, 100, 400, 200}},
        {"less than a quarter: default",
         Rect{901, 100, 400, 200},
         std::nullopt,
         {470, 440},
         {screenRect},
         std::nullopt,
         defaultOnScreen},
        {"less than a quarter: top-left",
         Rect{901, 100, 400, 200},
         Point{100, 700},
         {470, 440},
         {screenRect},
         std::nullopt,
         {100, 260, 470, 440}},
        {"touching along an edge: default",
         Rect{1000, 100, 400, 200},
         std::nullopt,
         {470, 440},
         {screenRect},
         std::nullopt,
         defaultOnScreen},
        {"touching along an edge: top-left",
         Rect{1000, 100, 400, 200},
         Point{100, 700},
         {470, 440},
         {screenRect},
         std::nullopt,
         {100, 260, 470, 440}},
        {"top-left off every screen is clamped into the nearest",
         std::nullopt,
         Point{-3000, 900},
         {470, 440},
         {screenRect},
         std::nullopt,
         {0, 360, 470, 440}},
        {"top-left without screens falls to the main screen",
         std::nullopt,
         Point{100, 700},
         {470, 440},
         {},
         screenRect,
         defaultOnScreen},
        {"default placement",
         std::nullopt,
         std::nullopt,
         {470, 440},
         {{100, 0, 900, 700}},
         std::nullopt,
         {518, 248, 470, 440}},
        {"default placement on the main screen, not the first",
         std::nullopt,
         std::nullopt,
         {470, 440},
         {screenRect, second},
         second,
         {1418, 248, 470, 440}},
        {"default size below the minimum grows",
         std::nullopt,
         std::nullopt,
         {300, 100},
         {screenRect},
         std::nullopt,
         {588, 628, 400, 160}},
        {"screen smaller than the default size",
         std::nullopt,
         std::nullopt,
         {470, 440},
         {{0, 0, 300, 200}},
         std::nullopt,
         {-12, -12, 300, 200}},
    };
    for (const auto& c : cases) {
        // Sizes grow to at least 400 by 160 while the top edge stays put: a frame at y = 500 with
        // height 100 has its top at 600, so its new y is 600 - 160 = 440.
        EXPECT_EQ(restore(c.saved, c.topLeft, c.defaultSize, minimumSize, c.screens, c.mainScreen), c.expected)
            << c.name;
    }
}

// Random frames and screens: snapping never resizes and lands each axis either
// where it was or on an inset line; clamping a frame that fits keeps its size
// and puts it inside the screen, and leaves a frame already inside alone.
TEST(PanelGeometry, SnapAndClampProperties) {
    // The fixed seed repeats the same engine output in each run, though another standard library's
    // distributions may turn it into other values.
    std::mt19937 random(20240501);
    // Window systems hand out whole or half points, which keeps the sums exact.
    auto uniform = [&](double low, double high) {
        // Rounds to the nearest half: 10.3 doubles to 20.6, rounds to 21 and halves to 10.5. The
        // equality checks below rely on this.
        return std::round(std::uniform_real_distribution<double>(low, high)(random) * 2) / 2;
    };
    auto randomScreen = [&] {
        return Rect{uniform(-3000, 3000), uniform(-2000, 2000), uniform(200, 3000), uniform(200, 2000)};
    };
    for (int i = 0; i < 5000; ++i) {
        std::vector<Rect> screens;
        // A count of 0 is wanted too, as it reaches the branch without a screen.
        int count = std::uniform_int_distribution<int>(0, 3)(random);
        for (int k = 0; k < count; ++k) screens.push_back(randomScreen());
        Rect frame{uniform(-4000, 4000), uniform(-3000, 3000), uniform(1, 1500), uniform(1, 1200)};

        Rect snapped = snap(frame, screens, snapThreshold, snapInset);
        ASSERT_EQ(snapped.size, frame.size);
        // Asks with the frame as it was before snapping, because that is the position from which
        // the screen is chosen.
        if (auto s = screen(frame, screens)) {
            EXPECT_TRUE(snapped.minX() == frame.minX() || snapped.minX() == s->minX() + snapInset ||
                        snapped.maxX() == s->maxX() - snapInset);
            EXPECT_TRUE(snapped.minY() == frame.minY() || snapped.minY() == s->minY() + snapInset ||
                        snapped.maxY() == s->maxY() - snapInset);
        } else {
            EXPECT_EQ(snapped, frame);
        }

        Rect target = randomScreen();
        // Cut to the target's size but left at its old origin, so clamping has to move the frame
        // and never shrink it.
        Rect fitting{frame.origin,
                     {std::min(frame.width(), target.width()), std::min(frame.height(), target.height())}};
        Rect clamped = clamp(fitting, target);
        ASSERT_EQ(clamped.size, fitting.size);
        EXPECT_GE(clamped.minX(), target.minX());
        EXPECT_LE(clamped.maxX(), target.maxX());
        EXPECT_GE(clamped.minY(), target.minY());
        EXPECT_LE(clamped.maxY(), target.maxY());
        // Clamping a second time must change nothing.
        EXPECT_EQ(clamp(clamped, target), clamped);
    }
}

}  // namespace
}  // namespace lanternfig
