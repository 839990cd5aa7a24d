// The real popover window, offscreen: it goes when it loses the focus it
// had, and a change of focus already on its way when it opened does not
// close it before it shows.
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "Panel/PanelFixtures.h"
#include "Popover/PopoverWindow.h"

namespace lanternfig {
namespace {

using namespace paneltests;

// Another window of ours (the floating panel, a settings window) takes the
// focus just before the tray icon opens the popover; the window system says
// so only after the popover shows. (Closing there, the popover vanished
// before it was ever drawn; on a loaded machine the late word was often the
// one of the focus the popover lost when it last closed.)
TEST(PopoverWindowFocus, AFocusChangeOnItsWayWhenThePopoverOpensLeavesItOpenTillItLosesTheFocus) {
    PanelHarness harness(PanelSurface::popover);
    harness.model.setState(panelStateWith(sixServers()));
    QQmlEngine engine;
    PopoverWindow popover(engine, harness.model);
    ASSERT_TRUE(popover.quickWindow());
    QWindow first, other;
    for (QWindow* window : {&first, &other}) {
        window->setGeometry(10, 10, 200, 100);
        window->show();
    }
    first.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&first));

    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QWindow& from = opening == 0 ? other : first;
        from.requestActivate();  // on its way
        popover.open(std::nullopt);
        ASSERT_TRUE(QTest::qWaitForWindowActive(popover.quickWindow()));
        EXPECT_TRUE(popover.isOpen());
        // Past the while it would wait for the focus, had the focus not come.
        QTest::qWait(PopoverWindow::regainFocusMs + 250);
        EXPECT_TRUE(popover.isOpen());
        // Once it had the focus, losing it closes the popover as ever.
        from.requestActivate();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isOpen(); }, 5000));
    }
}

}  // namespace
}  // namespace lanternfig
