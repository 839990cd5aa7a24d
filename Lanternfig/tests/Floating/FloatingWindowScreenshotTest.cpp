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

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "Floating/FloatingPanelController.h"
#include "Floating/QtFloatingWindow.h"
#include "Floating/QtScreens.h"
#include "Floating/ScreenCoordinates.h"
#include "Floating/TestWindowManager.h"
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

// One 32-bit property of a window, as the X server holds it.
std::vector<std::uint32_t> windowProperty(QWindow& window, const char* name) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    auto atomReply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = atomReply ? atomReply->atom : XCB_ATOM_NONE;
    std::free(atomReply);
    auto reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window.winId()), atom, XCB_ATOM_ANY, 0, 64), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

xcb_atom_t atomNamed(const char* name) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    auto reply = xcb_intern_atom_reply(x11->connection(),
                                       xcb_intern_atom(x11->connection(), 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

class FloatingWindowScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the panels need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
        if (const std::string missing = wm.start(); !missing.empty()) GTEST_SKIP() << missing;
        harness.model.setState(panelStateWith(fourServers()));
    }
    void TearDown() override {
        controller.reset();
        wm.stop();
    }
    static std::vector<Server> fourServers() {
        std::vector<Server> servers = sixServers();
        servers.erase(servers.begin() + 4, servers.end());
        return servers;
    }
    void makeController() {
        controller = std::make_unique<FloatingPanelController>(
            settings, std::make_shared<QtScreens>(), [this]() -> std::unique_ptr<FloatingWindow> {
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
        return QTest::qWaitFor([&] { return real->frame() == wanted; }, 5000);
    }
    void save(QQuickWindow* window, const QString& name) {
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
    QtFloatingWindow* real = nullptr;
};

TEST_F(FloatingWindowScreenshot, OpensAtItsSavedFrameAboveOtherWindowsOnEveryWorkspaceAndSnaps) {
    const Rect screen = *QtScreens().mainScreen();
    const Rect saved{screen.minX() + 200, screen.minY() + 150, 480, 420};
    settings.updateFloating([&](FloatingPanelState& state) {
        state.frame = saved;
        state.isOpen = true;
    });
    makeController();
    controller->restoreAtLaunch();
    ASSERT_TRUE(real && real->quickWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(real->quickWindow()));
    EXPECT_TRUE(waitForFrame(saved)) << real->frame().minX() << "," << real->frame().minY();

    EXPECT_TRUE(real->quickWindow()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(windowProperty(*real->quickWindow(), "_NET_WM_DESKTOP"), std::vector<std::uint32_t>{0xFFFFFFFF});
    const auto states = windowProperty(*real->quickWindow(), "_NET_WM_STATE");
    EXPECT_NE(std::find(states.begin(), states.end(), atomNamed("_NET_WM_STATE_ABOVE")), states.end());

    // An ordinary window opened afterwards does not cover it.
    QWindow other;
    other.setGeometry(ScreenCoordinates::toWindowSystem(saved, QtScreens::flipLine()).toRect());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::qWait(300);
    EXPECT_TRUE(real->quickWindow()->isExposed());

    // Dropped 19 points from the left inset line, it snaps onto it and is saved.
    const QRect now = real->quickWindow()->geometry();
    real->dragTo(screen.minX() + PanelGeometry::snapInset + 19, now.y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return real->quickWindow()->x() == int(screen.minX() + 27); }, 5000));
    real->dragEnded();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return real->quickWindow()->x() == int(screen.minX() + PanelGeometry::snapInset); }, 5000));
    EXPECT_EQ(settings.floating().frame->minX(), screen.minX() + PanelGeometry::snapInset);
}

TEST_F(FloatingWindowScreenshot, BothSurfacesWithFourServersInTwoThemes) {
    const bool managed = !qgetenv("LANTERNFIG_TEST_WM").isEmpty();
    makeController();
    PanelHarness popoverHarness(PanelSurface::popover);
    popoverHarness.model.setState(panelStateWith(fourServers()));
    PopoverWindow popover(engine, popoverHarness.model);
    ASSERT_TRUE(popover.quickWindow());
    for (const char* theme : {"mycelium", "sky-blue"}) {
        SCOPED_TRACE(theme);
        controller->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(real->quickWindow()));
        ThemeEnvironment::forWindow(real->quickWindow())->setThemeId(theme);
        save(real->quickWindow(), QString("floating-%1%2.png").arg(theme, managed ? "-wm" : ""));
        controller->close();

        ThemeEnvironment::forWindow(popover.quickWindow())->setThemeId(theme);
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover.quickWindow()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(popover.quickWindow()->geometry()));
    QTest::keyClick(popover.quickWindow(), Qt::Key_Escape);
    EXPECT_FALSE(popover.isOpen());

    popover.open(std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover.quickWindow()));
    QWindow elsewhere;
    elsewhere.setGeometry(10, 10, 200, 100);
    elsewhere.show();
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
    QCursor::setPos(window->mapToGlobal(at));
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    QTest::qWait(800);  // what a focus change would have done by now
    QWidget* menu = QApplication::activePopupWidget();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(popover.isOpen());
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(screen.save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/popover-context-menu%1.png")
                                .arg(qEnvironmentVariableIsEmpty("LANTERNFIG_TEST_WM") ? "" : "-wm")));

    // Escape closes the menu only; the popover is still there to use.
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    QTest::qWait(500);
    EXPECT_TRUE(popover.isOpen());
}

}  // namespace
}  // namespace lanternfig
