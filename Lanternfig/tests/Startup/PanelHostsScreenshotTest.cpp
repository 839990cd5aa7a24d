// Both panels of the application together on an X server (Xvfb), bare and
// under a window manager when LANTERNFIG_TEST_WM names one: the popover's
// detach button, a tray click and a second launch while the floating panel
// shows. Pictures go to build/artifacts/.
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "Floating/FloatingPanelController.h"
#include "Floating/QtFloatingWindow.h"
#include "Floating/QtScreens.h"
#include "Floating/ScreenCoordinates.h"
#include "Floating/TestWindowManager.h"
#include "Floating/X11Properties.h"
#include "Startup/AppPanelsRig.h"
#include "Model/AppModel.h"
#include "Model/PollTestDoubles.h"
#include "Notifications/RecordingNotifier.h"
#include "Panel/PanelContentModel.h"
#include "Panel/ServerListModel.h"
#include "Panel/PanelFixtures.h"
#include "Popover/PopoverWindow.h"
#include "Rows/ServerRow.h"
#include "Settings/SettingsBackend.h"
#include "Settings/SettingsStore.h"
#include "Shortcuts/ServerService.h"
#include "Startup/PanelHosts.h"
#include "Stopping/KillCoordinator.h"
#include "testing/GraphicsDrivers.h"
#include "testing/QuickItems.h"

#include <string>

namespace lanternfig {
namespace {

class PanelHostsScreenshot : public ::testing::Test, protected testing::AppPanelsRig {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the panels need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
        if (const std::string missing = wm.start(); !missing.empty()) GTEST_SKIP() << missing;
        scanner.push(paneltests::sixServers());
        makeApp(std::make_unique<SettingsStore>(std::make_unique<MemorySettingsBackend>()));
        model->refresh();
        // The panels take a pass on the next turn of the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->popoverContent().serverCount() > 0; }, 10000));
    }
    void TearDown() override {
        closeApp();
        wm.stop();
    }

    QQuickWindow* popoverWindow() const { return hosts->popover().quickWindow(); }
    QRect floatingGeometry() const {
        return ScreenCoordinates::toWindowSystem(hosts->floating().window()->frame(), QtScreens::flipLine()).toRect();
    }
    // The tray icon of a top bar at the right end, where the floating panel opens by default.
    static QRect trayIcon() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return QRect(screen.right() - 30, 0, 24, 24);
    }
    void clickDetach() {
        QQuickItem* button = testing::findItem(popoverWindow()->contentItem(), "detachButton");
        ASSERT_TRUE(button);
        const QPoint at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseClick(popoverWindow(), Qt::LeftButton, Qt::NoModifier, at);
    }
    void saveScreen(const QString& name) {
        QTest::qWait(500);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(screen.save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/") + name + testing::TestWindowManager::suffix() +
                                ".png"));
    }

    testing::TestWindowManager wm;
};

// The popover was made at launch, before the first pass; it opens laid out
// for what the passes since brought: the count after the title, each row
// under the one before.
TEST_F(PanelHostsScreenshot, ThePopoverOpensLaidOutForThePassesThatCameWhileItWasClosed) {
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        if (opening == 1) {
            // A pass with one more server, while it is closed.
            std::vector<Server> seven = paneltests::sixServers();
            seven.push_back(seven.front());
            seven.back().id = "ffffffffffffffff";
            seven.back().endpoint.port = 5174;
            scanner.push(seven);
            model->refresh();
            ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->popoverContent().serverCount() == 5; }, 10000));
        }
        hosts->togglePopover(trayIcon());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverWindow()));
        QQuickItem* root = popoverWindow()->contentItem();
        auto right = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width(), 0)).x(); };
        auto left = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
        QQuickItem* count = testing::findItem(root, "serverCount");
        QQuickItem* title = testing::findItem(root, "panelTitle");
        ASSERT_TRUE(count && title);
        EXPECT_TRUE(count->isVisible());
        EXPECT_GT(left(count), right(title) + 8);
        QQuickItem* list = testing::findItem(root, "serverList");
        const double spacing = list->property("spacing").toDouble();
        // At the top, each row whole: nothing plays back what happened while it was closed.
        EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), -list->property("topMargin").toDouble());
        for (int i = 0; i < int(model->servers().size()); ++i) {
            QQuickItem* row = testing::findItem(root, QString("row%1").arg(i));
            ASSERT_TRUE(row);
            EXPECT_DOUBLE_EQ(row->opacity(), 1) << "row " << i;
        }
        for (int i = 1; i < int(model->servers().size()); ++i) {
            SCOPED_TRACE(i);
            QQuickItem* above = testing::findItem(root, QString("row%1").arg(i - 1));
            QQuickItem* below = testing::findItem(root, QString("row%1").arg(i));
            ASSERT_TRUE(above && below);
            EXPECT_NEAR(below->y(), above->y() + above->height() + spacing, 0.5);
        }
        EXPECT_TRUE(popoverWindow()->grabWindow().save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/popover-first-open-%1%2.png")
                                                           .arg(opening)
                                                           .arg(testing::TestWindowManager::suffix())));
        hosts->popover().close();
    }
}

TEST_F(PanelHostsScreenshot, DetachOpensTheFloatingPanelAndPressedAgainClosesOnlyIt) {
    hosts->togglePopover(trayIcon());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverWindow()));
    clickDetach();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->floating().isOpen(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hosts->popover().isOpen(); }, 5000));

    // The popover again, over a floating panel: its button closes the panel, and the popover stays.
    hosts->togglePopover(trayIcon());
    ASSERT_TRUE(QTest::qWaitForWindowActive(popoverWindow()));
    EXPECT_TRUE(hosts->popoverContent().detached());
    clickDetach();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !hosts->floating().isOpen(); }, 5000));
    QTest::qWait(500);  // what a focus change would have done by now
    EXPECT_TRUE(hosts->popover().isOpen());
    EXPECT_FALSE(hosts->popoverContent().detached());
}

// With no Companion the rows cannot stop: each keeps a muted Stop that says
// why on hover and, pressed, shows the stop card that says it again. Once
// the Companion answers, the real Stop buttons are back.
TEST_F(PanelHostsScreenshot, WithoutTheCompanionEachRowSaysWhyItCannotStop) {
    const QString why = QString::fromUtf8(ServerService::noCompanionText);
    companion->answer = CompanionAvailability::notInstalled();
    model->refreshCompanion();
    ServerListModel* rows = hosts->popoverContent().list();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows->count() > 0 && rows->rowAt(0)->stopUnavailable() == why; }, 5000));

    hosts->togglePopover(trayIcon());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverWindow()));
    QQuickItem* root = popoverWindow()->contentItem();
    QQuickItem* muted = testing::findItem(testing::findItem(root, "row0"), "stopUnavailableButton");
    ASSERT_TRUE(muted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return muted->isVisible(); }, 5000));
    const QPoint at = muted->mapToScene(QPointF(muted->width() / 2, muted->height() / 2)).toPoint();
    QTest::mouseMove(popoverWindow(), at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return testing::shownText(root, why) != nullptr; }, 5000)) << "no word of why";
    saveScreen("popover-no-companion-tip");

    QTest::mouseClick(popoverWindow(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->kill().phase().kind == KillCoordinator::Phase::Kind::needsCompanion; },
                                5000));
    const auto cardSaysWhy = [&] {
        for (const QString& text : testing::visibleTexts(root)) {
            if (text.contains(why + " You can still open or copy its address.")) return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(cardSaysWhy, 5000)) << "the card does not say why";
    saveScreen("popover-no-companion-card");
    model->kill().dismiss();

    companion->answer = CompanionAvailability::available({"1.0.0", 1, 77, 2.0});
    model->refreshCompanion();
    QQuickItem* stop = testing::findItem(testing::findItem(root, "row0"), "stopButton");
    ASSERT_TRUE(stop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return stop->isVisible() && !muted->isVisible(); }, 5000));
}

TEST_F(PanelHostsScreenshot, ATrayClickOpensThePopoverBesideTheFloatingPanelNotOverIt) {
    hosts->floating().open();  // the default place: the top right corner, under the tray icon
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->floating().isOpen(); }, 5000));
    QTest::qWait(300);
    const QRect floating = floatingGeometry();

    hosts->togglePopover(trayIcon());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverWindow()));
    QTest::qWait(300);
    const QRect popover = popoverWindow()->geometry();
    EXPECT_FALSE(popover.intersects(floating))
        << "popover " << popover.x() << "," << popover.y() << " " << popover.width() << "x" << popover.height()
        << " floating " << floating.x() << "," << floating.y() << " " << floating.width() << "x" << floating.height();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(popover));
    saveScreen("popover-beside-floating");
}

TEST_F(PanelHostsScreenshot, ASecondLaunchBringsTheFloatingPanelForwardOrElseOpensThePopover) {
    hosts->bringForward(trayIcon());
    ASSERT_TRUE(QTest::qWaitForWindowActive(popoverWindow()));
    hosts->popover().close();

    hosts->floating().open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->floating().isOpen(); }, 5000));
    QWindow other;  // another program's window, in front and focused
    other.setGeometry(floatingGeometry());
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    hosts->bringForward(trayIcon());
    EXPECT_TRUE(QTest::qWaitFor([&] { return hosts->floating().window()->isActive(); }, 5000));
    QTest::qWait(500);
    EXPECT_FALSE(hosts->popover().isOpen());
    saveScreen("second-launch-floating");
}

// Reopened at launch, the floating panel shows over the window the user
// types in, another program's, and leaves it the keyboard: the panel is not
// the active window, so with fading on it fades while the pointer is
// elsewhere. (Bare, with no window manager to move the focus, the panel
// must simply not take it.)
TEST_F(PanelHostsScreenshot, TheFloatingPanelReopenedAtLaunchLeavesTheKeyboardWhereItWas) {
    const bool managed = !qEnvironmentVariableIsEmpty("LANTERNFIG_TEST_WM");
    testing::ForeignWindow other(40, 560, 360, 240);
    if (managed) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return testing::activeWindow() == other.id(); }, 5000));
    }
    QCursor::setPos(100, 650);  // over the other program, away from the panel's corner
    model->settings().updateFloating([](FloatingPanelState& state) {
        state.isOpen = true;
        state.reopenAtLaunch = true;
        state.ghostEnabled = true;
        state.ghostOpacity = 0.5;
    });

    hosts->floating().restoreAtLaunch();
    auto* floating = static_cast<QtFloatingWindow*>(hosts->floating().window());
    ASSERT_TRUE(floating && floating->quickWindow());
    QQuickWindow* panel = floating->quickWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QTest::qWait(1000);  // what the window manager does with a new window, it has done by now
    EXPECT_FALSE(panel->isActive());
    if (managed) {
        EXPECT_EQ(testing::activeWindow(), other.id()) << "the window manager gave the panel the focus";
    }
    EXPECT_NEAR(panel->opacity(), 0.5, 0.01) << "not faded, as if it had the keyboard";
    saveScreen("floating-reopened-at-launch");
}

// The popover shows its content anew each time it opens: the row the user
// opened and the recently stopped section are closed again.
TEST_F(PanelHostsScreenshot, ThePopoverOpensWithNoRowOpenAndRecentlyStoppedFolded) {
    std::vector<Server> five = paneltests::sixServers();
    five.erase(five.begin());
    scanner.push(five);  // one server stops: it is recently stopped
    model->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->popoverContent().goneCount() == 1; }, 10000));

    hosts->togglePopover(trayIcon());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverWindow()));
    QQuickItem* root = popoverWindow()->contentItem();
    auto clickOn = [&](const char* name) {
        QQuickItem* item = testing::findItem(root, name);
        ASSERT_TRUE(item) << name;
        QTest::mouseClick(popoverWindow(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, 8)).toPoint());
    };
    clickOn("row1");
    clickOn("goneToggle");
    QTest::qWait(300);
    ASSERT_TRUE(hosts->popoverContent().list()->rowAt(1)->expanded());
    ASSERT_TRUE(hosts->popoverContent().showGone());
    hosts->popover().close();

    hosts->togglePopover(trayIcon());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverWindow()));
    QTest::qWait(300);
    root = popoverWindow()->contentItem();
    for (int i = 0; i < hosts->popoverContent().list()->count(); ++i) {
        EXPECT_FALSE(hosts->popoverContent().list()->rowAt(i)->expanded()) << "row " << i;
        QQuickItem* row = testing::findItem(root, QString("row%1").arg(i));
        QQuickItem* detail = row ? testing::findItem(row, "detail") : nullptr;
        EXPECT_TRUE(detail && !detail->isVisible()) << "row " << i << " shows its detail";
    }
    EXPECT_FALSE(hosts->popoverContent().showGone());
    QQuickItem* lines = testing::findItem(root, "goneLines");
    EXPECT_TRUE(lines && !lines->isVisible());
    EXPECT_TRUE(popoverWindow()->grabWindow().save(QStringLiteral(LANTERNFIG_ARTIFACTS_DIR "/popover-opened-again%1.png")
                                                       .arg(testing::TestWindowManager::suffix())));
}

// A closed panel holds no window: each goes a while after it closes (here
// a tenth of a second) and is made again, with its rows and where it stood,
// when it opens; a panel opened again in time keeps its window. Nothing of
// it loads a graphics driver (one costs more memory than the panels).
TEST_F(PanelHostsScreenshot, ClosedPanelsLetGoOfTheirWindowsAndOpenAgainAsTheyWere) {
    auto floatingWindow = [&] { return static_cast<QtFloatingWindow*>(hosts->floating().window()); };
    auto gone = [](const std::function<QQuickWindow*()>& window) {
        return QTest::qWaitFor([&] { return window() == nullptr; }, 5000);
    };
    constexpr std::chrono::milliseconds life{100};
    hosts->popover().setClosedWindowLife(life);
    hosts->floating().open();
    floatingWindow()->setClosedWindowLife(life);
    hosts->floating().close();
    ASSERT_TRUE(gone([&] { return floatingWindow()->quickWindow(); }));

    // Closed and opened again before its time: the same window.
    hosts->popover().setClosedWindowLife(std::chrono::seconds(30));
    hosts->togglePopover(trayIcon());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverWindow()));
    QQuickWindow* first = hosts->popover().existingWindow();
    hosts->popover().close();
    QTest::qWait(300);
    hosts->togglePopover(trayIcon());
    EXPECT_EQ(hosts->popover().existingWindow(), first);
    hosts->popover().close();
    hosts->popover().setClosedWindowLife(life);  // the wait under way starts again, shorter
    ASSERT_TRUE(gone([&] { return hosts->popover().existingWindow(); }));
    QTest::qWait(300);  // the window manager is done with the old window

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        hosts->togglePopover(trayIcon());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popoverWindow()));
        EXPECT_TRUE(testing::findItem(popoverWindow()->contentItem(), "row0"));
        clickDetach();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hosts->floating().isOpen(); }, 5000));
        ASSERT_TRUE(gone([&] { return hosts->popover().existingWindow(); })) << "the closed popover kept its window";

        QQuickWindow* shown = floatingWindow()->quickWindow();
        ASSERT_TRUE(shown && QTest::qWaitForWindowExposed(shown));
        EXPECT_TRUE(testing::findItem(shown->contentItem(), "row0"));
        // Dragged away from where it opened, as the user's drag moves it.
        floatingWindow()->dragTo(shown->x() - 200, shown->y() + 150);
        floatingWindow()->dragEnded();
        QTest::qWait(500);
        const Rect stood = floatingWindow()->frame();
        hosts->floating().close();
        ASSERT_TRUE(gone([&] { return floatingWindow()->quickWindow(); })) << "the closed panel kept its window";
        EXPECT_EQ(floatingWindow()->frame(), stood);

        hosts->floating().open();
        shown = floatingWindow()->quickWindow();
        ASSERT_TRUE(shown && QTest::qWaitForWindowExposed(shown));
        EXPECT_EQ(floatingWindow()->frame(), stood);
        EXPECT_TRUE(testing::findItem(shown->contentItem(), "row0"));
        hosts->floating().close();
    }

    for (const std::string& line : testing::mappedGraphicsDrivers()) ADD_FAILURE() << "a graphics driver was loaded: " << line;
}

}  // namespace
}  // namespace lanternfig
