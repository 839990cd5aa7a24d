// The real floating panel and popover on an X server (Xvfb), with no
// window manager and, when LANTERNFIG_TEST_WM names one, under it: the
// panel opens where its saved state says, stays above other windows on
// every workspace, snaps after the user's drag; pictures of both surfaces
// with four servers in two themes go to build/artifacts/.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QPixmap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <functional>
#include <optional>

#include "Floating/FloatingPanelController.h"
#include "Floating/QtFloatingWindow.h"
#include "Floating/QtScreens.h"
#include "Floating/ScreenCoordinates.h"
#include "Floating/TestWindowManager.h"
#include "Floating/X11Properties.h"
#include "Panel/PanelGeometry.h"
#include "Panel/PanelContentModel.h"
#include "Popover/PopoverWindow.h"
#include "testing/QuickItems.h"
#include "Settings/SettingsBackend.h"
#include "Settings/SettingsStore.h"
#include "ThemeEnvironment.h"
#include "../Panel/PanelFixtures.h"

namespace lanternfig {
namespace {

using namespace paneltests;

using testing::atomNamed;
using testing::windowProperty;

// The controller owns the window it makes, and `real` just borrows it, so the pointer is good no
// longer than the controller. The settings, the engine and the model are declared before the
// controller because its window uses them.
class FloatingWindowScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test's body but not TearDown(), which therefore has to cope
        // with a null controller and a window manager that was never started.
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the panels need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
        if (const std::string missing = wm.start(); !missing.empty()) GTEST_SKIP() << missing;
        harness.model.setState(panelStateWith(fourServers()));
    }
    void TearDown() override {
        // The window goes with its controller, before the window manager that looks after it is
        // stopped.
        controller.reset();
        wm.stop();
    }
    static std::vector<Server> fourServers() {
        std::vector<Server> servers = sixServers();
        // Leaves the rows row0 to row3, which the tests look up by name. The list must hold at
        // least four servers for this to be valid.
        servers.erase(servers.begin() + 4, servers.end());
        return servers;
    }
    void makeController() {
        controller = std::make_unique<FloatingPanelController>(
            settings, std::make_shared<QtScreens>(), [this]() -> std::unique_ptr<FloatingWindow> {
                // The factory reads controller.get() when it runs, not when it is made. The window
                // must therefore be made after the assignment above is finished; from within the
                // constructor, the connections would get the wrong receiver.
                auto window = std::make_unique<QtFloatingWindow>(engine, harness.model);
                real = window.get();
                QObject::connect(window.get(), &QtFloatingWindow::dragFinished, controller.get(),
                                 &FloatingPanelController::dragFinished);
                QObject::connect(window.get(), &QtFloatingWindow::movedByUser, controller.get(),
                                 &FloatingPanelController::moved);
                return window;
            });
    }
    // Geometry under a window manager arrives with its notifications.
    bool waitForFrame(const Rect& wanted) {
        // Runs the event loop while it waits, so the notifications can come in; it gives up with
        // false after five seconds.
        return QTest::qWaitFor([&] { return real->frame() == wanted; }, 5000);
    }
    void save(QQuickWindow* window, const QString& name) {
        // Half a second of event loop lets the window finish drawing before its picture is taken.
        QTest::qWait(500);
        const QImage image = window->grabWindow();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/") + name)) << name.toStdString();
    }

    testing::TestWindowManager wm;
    PanelHarness harness{PanelSurface::floating};
    QQmlEngine engine;
    SettingsStore settings{std::make_unique<MemorySettingsBackend>()};
    std::unique_ptr<FloatingPanelController> controller;
    // Null until the factory has run, and dangling once the controller is reset, unless it is
    // cleared then.
    QtFloatingWindow* real = nullptr;
};

TEST_F(FloatingWindowScreenshot, OpensAtItsSavedFrameAboveOtherWindowsOnEveryWorkspaceAndSnaps) {
    const Rect screen = *QtScreens().mainScreen();
    const Rect saved{screen.minX() + 200, screen.minY() + 150, 480, 420};
    settings.updateFloating([&](FloatingPanelState& state) {
        state.frame = saved;
        // Reopening also depends on reopenAtLaunch, which is left at its default here.
        state.isOpen = true;
    });
    makeController();
    controller->restoreAtLaunch();
    ASSERT_TRUE(real && real->quickWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(real->quickWindow()));
    EXPECT_TRUE(waitForFrame(saved)) << real->frame().minX() << "," << real->frame().minY();

    EXPECT_TRUE(real->quickWindow()->flags() & Qt::WindowStaysOnTopHint);
    // In the window manager hints, desktop 0xFFFFFFFF stands for all desktops.
    EXPECT_EQ(windowProperty(*real->quickWindow(), "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xFFFFFFFF});
    const auto states = windowProperty(*real->quickWindow(), "_NET_WM_STATE");
    // The property is a list that may hold other states too, so the one wanted is searched for
    // instead of comparing the whole.
    EXPECT_NE(std::find(states.begin(), states.end(), atomNamed("_NET_WM_STATE_ABOVE")), states.end());

    // An ordinary window opened afterwards does not cover it.
    QWindow other;
    // It gets the panel's own rectangle, turned from y-up points into the window system's y-down
    // ones, so it would hide the panel completely if it came to lie on top.
    other.setGeometry(ScreenCoordinates::toWindowSystem(saved, QtScreens::flipLine()).toRect());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::qWait(300);
    EXPECT_TRUE(real->quickWindow()->isExposed());

    // Dropped 19 points from the left inset line, it snaps onto it and is saved.
    const QRect now = real->quickWindow()->geometry();
    real->dragTo(screen.minX() + PanelGeometry::snapInset + 19, now.y());
    // The 27 is the inset of 8 plus the 19 of the drop. The move arrives with the window system's
    // events, so the drag is ended only once the window is seen there; otherwise the snap could
    // start from an older frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return real->quickWindow()->x() == int(screen.minX() + 27); }, 5000));
    real->dragEnded();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return real->quickWindow()->x() == int(screen.minX() + PanelGeometry::snapInset); }, 5000));
    EXPECT_EQ(settings.floating().frame->minX(), screen.minX() + PanelGeometry::snapInset);
}

// The user moves the floating panel by any empty part of it: the header
// between its title and its buttons, the room between and under rows that
// fit, an empty list's words, the footer between its links. A row, a
// button and a list that scrolls keep their own presses.
TEST_F(FloatingWindowScreenshot, DraggingAnyEmptyPartOfThePanelMovesIt) {
    // Twenty rows are more than the panel can show, so this list scrolls. Each server has its own
    // port, 3000 to 3019, and its own id.
    std::vector<Server> many;
    for (int i = 0; i < 20; ++i) {
        Server server = testing::makeServer(std::uint16_t(3000 + i), 5000 + i);
        server.id = "server" + std::to_string(i);
        many.push_back(server);
    }
    // Gives back a function instead of a point, because the items can be measured only after the
    // case's servers are set and the panel is open. An item that isn't found yields (-1, -1),
    // which is outside the window and stops the test at the check before the press.
    auto below = [](const char* name, double by) {
        return [name, by](QQuickItem* root) {
            QQuickItem* item = testing::findItem(root, name);
            return item ? item->mapToScene(QPointF(item->width() / 2, item->height() + by)) : QPointF(-1, -1);
        };
    };
    auto middleOf = [](const char* name) {
        return [name](QQuickItem* root) {
            QQuickItem* item = testing::findItem(root, name);
            return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)) : QPointF(-1, -1);
        };
    };
    auto besideTitle = [](QQuickItem* root) {
        QQuickItem* title = testing::findItem(root, "panelTitle");
        return title ? title->mapToScene(QPointF(title->width() + 40, title->height() / 2)) : QPointF(-1, -1);
    };
    struct Case {
        const char* name;
        std::vector<Server> servers;
        std::function<QPointF(QQuickItem*)> at;
        bool moves;
    };
    // The point 5 under row0 appears twice on purpose: with four servers the list fits and the
    // press there moves the panel, with twenty it scrolls and keeps the press.
    const Case cases[] = {
        {"the header beside the title", fourServers(), besideTitle, true},
        {"between two rows", fourServers(), below("row0", 5), true},
        {"under the last row", fourServers(), below("row3", 30), true},
        {"the footer between its links", fourServers(), middleOf("footer"), true},
        {"an empty list's words", {}, middleOf("emptyTitle"), true},
        {"a row", fourServers(), middleOf("row1"), false},
        {"a button", fourServers(), middleOf("settingsButton"), false},
        {"between the rows of a list that scrolls", many, below("row0", 5), false},
    };
    settings.updateFloating([](FloatingPanelState& state) { state.frame = Rect{300, 200, 470, 440}; });
    makeController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.model.setState(panelStateWith(c.servers));
        controller->open();
        QQuickWindow* window = real->quickWindow();
        ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
        // Lets the layout settle, as the start position and the point to press are both read right
        // after this.
        QTest::qWait(300);
        const QPoint start = window->position();
        const QPointF at = c.at(window->contentItem());
        ASSERT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(at)) << at.x() << "," << at.y();
        // The pointer as the user moves it: in screen coordinates, wherever the window is.
        QPoint pointer = window->mapToGlobal(at.toPoint());
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        for (int step = 0; step < 6; ++step) {
            pointer += QPoint(8, 6);
            // The window follows the pointer, so the point within it has to be worked out anew at
            // each step. A local point that simply grew by (8, 6) would count the window's own
            // movement a second time.
            QTest::mouseMove(window, window->mapFromGlobal(pointer));
            // Gives the window time to move before the next step asks where it is.
            QTest::qWait(30);
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(pointer));
        if (c.moves) {
            // Six steps of (8, 6) add up to (48, 36), and the panel has to follow by exactly that
            // much.
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->position() == start + QPoint(48, 36); }, 5000))
                << "at " << window->x() << "," << window->y() << ", from " << start.x() << "," << start.y();
        } else {
            // Waiting for the position to equal the start would succeed at once, so a fixed time
            // is allowed in which a wrong move would show.
            QTest::qWait(500);
            EXPECT_EQ(window->position(), start);
        }
        controller->close();
        // The drag has saved a new frame; putting the first one back lets the next case open at
        // the same place.
        settings.updateFloating([](FloatingPanelState& state) { state.frame = Rect{300, 200, 470, 440}; });
    }
}

// Where no compositor draws the desktop (a bare X server, a plain window
// manager), a window's transparent pixels show black: the panel is then
// square and opaque, its corner the colour of its edge. Once a compositor
// runs, it opens round again, its corners see-through.
TEST_F(FloatingWindowScreenshot, WithoutACompositorThePanelShowsNoBlackCorners) {
    const Rect screen = *QtScreens().mainScreen();
    const Rect saved{screen.minX() + 200, screen.minY() + 150, 470, 440};
    settings.updateFloating([&](FloatingPanelState& state) { state.frame = saved; });
    for (bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "a compositor runs" : "no compositor");
        // Claimed before the window is made and held to the end of the round, so the window finds
        // the same state from its first moment until the controller is reset.
        std::optional<testing::CompositorSelection> owner;
        if (compositor) owner.emplace();
        makeController();
        controller->open();
        ASSERT_TRUE(real && real->quickWindow());
        QQuickWindow* window = real->quickWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(waitForFrame(saved));
        EXPECT_EQ(real->composited(), compositor);
        QQuickItem* edge = testing::findItem(window->contentItem(), "edge");
        ASSERT_TRUE(edge);
        // The later checks rest on this radius. With 18, the corner's circle is centred on (18,
        // 18), and the pixel (1, 1) is about 24 away from it, so it lies outside the panel's
        // shape. The row at y 40 is well below the curve.
        EXPECT_EQ(edge->property("radius").toDouble(), compositor ? 18 : 0);

        // What the screen shows at the corner, and just under it on the edge.
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        // Reads one pixel from the screen itself, not from the window's own picture, because black
        // in place of transparency shows only there. The coordinates count from the window's top
        // left corner.
        auto onScreen = [&](int x, int y) {
            return QGuiApplication::primaryScreen()->grabWindow(0, origin.x() + x, origin.y() + y, 1, 1).toImage().pixelColor(0, 0);
        };
        // Each colour channel may differ by up to 3, so a slight difference in drawing doesn't
        // fail the test.
        auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
                   std::abs(a.blue() - b.blue()) <= 3;
        };
        if (!compositor) {
            // Compares the outermost pixel with the edge further down, and the pixel 3 further in
            // with the panel's side. With a round corner, (3, 3) would be about 21 from the centre
            // of a circle of radius 18, and so outside it. The wait allows for drawing that
            // reaches the screen late.
            EXPECT_TRUE(QTest::qWaitFor([&] { return near(onScreen(0, 0), onScreen(0, 40)) && near(onScreen(3, 3), onScreen(3, 40)); }, 5000))
                << "the corner shows " << onScreen(3, 3).name().toStdString() << " where the panel's side shows "
                << onScreen(3, 40).name().toStdString();
            // A window that is black all over would pass the comparison above, so that is ruled
            // out separately.
            EXPECT_NE(onScreen(3, 40), QColor(Qt::black));
        } else {
            QTest::qWait(300);
            // The window's own picture is used here because it keeps the alpha values, which the
            // colours on the screen no longer tell.
            const QImage drawn = window->grabWindow();
            EXPECT_EQ(drawn.pixelColor(1, 1).alpha(), 0) << "a rounded corner lets the desktop through";
            EXPECT_GT(drawn.pixelColor(3, 40).alpha(), 240) << "the panel itself is (nearly) opaque";
        }
        // Takes 20 pixels of desktop on each side, hence 40 more in width and height, so the
        // corners can be seen against what is behind them.
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0, origin.x() - 20, origin.y() - 20,
                                                                            window->width() + 40, window->height() + 40);
        EXPECT_TRUE(picture.save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/floating-corners-%1%2.png")
                                     .arg(compositor ? "compositor" : "no-compositor", testing::TestWindowManager::suffix())));
        // The next round needs a new window that meets the other compositor state from the start.
        // `real` is cleared with it because the window it pointed to is gone.
        controller.reset();
        real = nullptr;
    }
}

TEST_F(FloatingWindowScreenshot, BothSurfacesWithFourServersInTwoThemes) {
    // Adds "-wm" to the names of the pictures, so that a run under a window manager doesn't
    // overwrite those of a run without one.
    const bool managed = !qgetenv("LANTERNFIG_TEST_WM").isEmpty();
    makeController();
    // The popover shows a different surface and so needs a model of its own. This is declared
    // before the popover and therefore outlives it.
    PanelHarness popoverHarness(PanelSurface::popover);
    popoverHarness.model.setState(panelStateWith(fourServers()));
    PopoverWindow popover(engine, popoverHarness.model);
    ASSERT_TRUE(popover.quickWindow());
    for (const char* theme : {"mycelium", "sky-blue"}) {
        SCOPED_TRACE(theme);
        controller->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(real->quickWindow()));
        // The theme is set for each window separately, so the popover needs the same call below.
        ThemeEnvironment::forWindow(real->quickWindow())->setThemeId(theme);
        save(real->quickWindow(), QString("floating-%1%2.png").arg(theme, managed ? "-wm" : ""));
        controller->close();

        ThemeEnvironment::forWindow(popover.quickWindow())->setThemeId(theme);
        // The rectangle stands for the tray icon, 24 by 24 at the very top of the screen. The
        // popover has to find room near it and still lie wholly within the available area, as
        // checked below.
        popover.open(QRect(900, 0, 24, 24));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.quickWindow()));
        const QRect placed = popover.quickWindow()->geometry();
        EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(placed));
        save(popover.quickWindow(), QString("popover-%1%2.png").arg(theme, managed ? "-wm" : ""));
        popover.close();
    }
}

TEST_F(FloatingWindowScreenshot, ThePopoverClosesOnEscapeAndWhenAnotherWindowTakesTheFocus) {
    PanelHarness popoverHarness(PanelSurface::popover);
    popoverHarness.model.setState(panelStateWith(fourServers()));
    PopoverWindow popover(engine, popoverHarness.model);
    ASSERT_TRUE(popover.quickWindow());

    popover.open(std::nullopt);  // no tray geometry: by the pointer
    // The popover must really have the focus first: without it, neither the Escape key nor the
    // loss of focus would be tested.
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover.quickWindow()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(popover.quickWindow()->geometry()));
    QTest::keyClick(popover.quickWindow(), Qt::Key_Escape);
    // Checked without waiting, so the key press has to close the popover before keyClick()
    // returns.
    EXPECT_FALSE(popover.isOpen());

    popover.open(std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover.quickWindow()));
    QWindow elsewhere;
    elsewhere.setGeometry(10, 10, 200, 100);
    elsewhere.show();
    // Showing a window doesn't guarantee it the focus, so it is asked for. The change arrives with
    // later events, which is why the check below waits.
    elsewhere.requestActivate();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.isOpen(); }, 5000));
}

TEST_F(FloatingWindowScreenshot, ARowsContextMenuOpensOverThePopoverAndLeavesItOpen) {
    PanelHarness popoverHarness(PanelSurface::popover);
    popoverHarness.model.setState(panelStateWith(fourServers()));
    PopoverWindow popover(engine, popoverHarness.model);
    QQuickWindow* window = popover.quickWindow();
    ASSERT_TRUE(window);
    popover.open(QRect(900, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::qWait(300);
    QQuickItem* row = testing::findItem(window->contentItem(), "row1");
    ASSERT_TRUE(row);
    const QPoint at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    // The click that follows is a made-up event that doesn't move the real pointer, so the pointer
    // is first put on the row, as it would be with a user.
    QCursor::setPos(window->mapToGlobal(at));
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    QTest::qWait(800);  // what a focus change would have done by now
    // Asked for again after the wait, since the menu seen before may have closed in the meantime.
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(popover.isOpen());
    // The menu is a window of its own, so the whole screen is taken; a picture of the popover
    // alone would leave it out.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(screen.save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/popover-context-menu%1.png")
                                .arg(qEnvironmentVariableIsEmpty("LANTERNFIG_TEST_WM") ? "" : "-wm")));

    // Escape closes the menu only; the popover is still there to use.
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    // If the key or the returning focus also closed the popover, it would show within this time.
    QTest::qWait(500);
    EXPECT_TRUE(popover.isOpen());
}

}  // namespace
}  // namespace lanternfig
