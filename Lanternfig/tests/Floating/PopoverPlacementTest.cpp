// Where the popover opens: next to the tray icon or the pointer, inside the
// available area of the screen.
#include "Popover/PopoverPlacement.h"

#include <gtest/gtest.h>


namespace lanternfig {
namespace {

// Checks the placement rule with fixed rectangles, so no window or screen is needed. Tables of
// cases pass an anchor, the available area and sometimes a rectangle to keep clear to one static
// function, and compare its result with coordinates worked out by hand. A last test covers a
// popover that has to lose height.
TEST(PopoverPlacementTable, OpensNextToItsAnchorAndInsideTheAvailableArea) {
    // A 1920 x 1080 screen whose top bar takes 32 rows.
    const QRect available(0, 32, 1920, 1048);
    const QSize panel(470, 600);
    struct Case {
        const char* name;
        std::optional<QRect> icon;
        QPoint pointer;
        QRect expected;
    };
    // Half the width is 235 and the gap is 6. A pointer counts as one pixel, so y 200 gives 200 +
    // 1 + 6 = 207. At pointer y 900 the popover would end at 1507, past 1080, so it goes above, at
    // 294.
    const Case cases[] = {
        {"icon in the top bar: below it, centred", QRect(1000, 4, 24, 24), {0, 0},
         QRect(1012 - 235, 28 + 6, 470, 600)},
        {"icon at the top right corner: pulled in from the edge", QRect(1890, 4, 24, 24), {0, 0},
         QRect(1920 - 470, 28 + 6, 470, 600)},
        {"icon in a bottom panel: above it", QRect(900, 1050, 24, 24), {0, 0},
         QRect(912 - 235, 1050 - 6 - 600, 470, 600)},
        {"no icon geometry: below the pointer", std::nullopt, QPoint(300, 200), QRect(65, 207, 470, 600)},
        {"an empty icon rectangle counts as none", QRect(), QPoint(1500, 900),
         QRect(1500 - 235, 900 - 6 - 600, 470, 600)},
        {"pointer near the bottom: above it, never below the area", std::nullopt, QPoint(1000, 1079),
         QRect(765, 1079 - 6 - 600, 470, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = PopoverPlacement::place(panel, c.icon, c.pointer, available);
        EXPECT_EQ(placed, c.expected) << placed.x() << "," << placed.y();
        // Holds for each row on its own, even if an expected rectangle was worked out wrongly.
        EXPECT_TRUE(available.contains(placed));
    }
}

TEST(PopoverPlacementTable, TheFloatingPanelStaysInSight) {
    const QRect available(0, 32, 1920, 1048);
    const QSize panel(470, 600);
    // The floating panel's default place: 12 from the right and top edges.
    const QRect floatingDefault(1920 - 12 - 470, 32 + 12, 470, 440);
    struct Case {
        const char* name;
        QRect icon, keepClear, expected;
        QRect screen = QRect(0, 32, 1920, 1048);
    };
    // In the last row the place by the icon, x 810, covers 470 x 570 of the panel. Left of the
    // panel would be x -76, pulled in to 0, which covers only 70 x 570.
    const Case cases[] = {
        {"panel under the top right icon: the popover opens to its left", QRect(1890, 4, 24, 24), floatingDefault,
         QRect(1438 - 6 - 470, 34, 470, 600)},
        {"panel under a top left icon: to its right", QRect(10, 4, 24, 24), QRect(20, 44, 470, 440),
         QRect(20 + 470 + 6, 34, 470, 600)},
        {"panel elsewhere: by the icon as ever", QRect(1890, 4, 24, 24), QRect(100, 500, 470, 440),
         QRect(1450, 34, 470, 600)},
        {"panel as large as the screen: by the icon", QRect(1890, 4, 24, 24), QRect(0, 32, 1920, 1048),
         QRect(1450, 34, 470, 600)},
        {"no free place: the one that covers least", QRect(1250, 0, 24, 24), QRect(400, 0, 880, 600),
         QRect(0, 30, 470, 600), QRect(0, 0, 1280, 1024)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = PopoverPlacement::place(panel, c.icon, {}, c.screen, c.keepClear);
        EXPECT_EQ(placed, c.expected) << placed.x() << "," << placed.y();
        EXPECT_TRUE(c.screen.contains(placed));
    }
}

// Below the icon would be y 26, but a popover cut to the full 500 rows fits only at y 0, so it
// covers the icon.
TEST(PopoverPlacementTable, APopoverTallerThanTheScreenIsShrunkToIt) {
    const QRect available(0, 0, 800, 500);
    const QRect placed = PopoverPlacement::place(QSize(470, 900), QRect(400, 0, 20, 20), {}, available);
    EXPECT_EQ(placed, QRect(175, 0, 470, 500));
}

}  // namespace
}  // namespace lanternfig
