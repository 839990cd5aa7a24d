// The settings window from the keyboard alone, offscreen: the tab bar is one
// Tab stop whose arrow keys pick the tab, every Tab stop of every page shows
// where it is, and Home and End move a slider to its ends.
#include <QColor>
#include <QImage>
#include <QtMath>

#include <algorithm>
#include <cstdlib>

#include "SettingsWindowFixture.h"
#include "Sync/SyncControllerRig.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using settingswindowtests::crowdedSettings;

class SettingsWindowKeyboard : public settingswindowtests::SettingsWindowFixture {
protected:
    void press(int key) {
        QTest::keyClick(window(), static_cast<Qt::Key>(key));
        settle();
    }

    QQuickItem* focused() const { return window()->activeFocusItem(); }

    // Tabs from wherever the keyboard is to the tab bar; the bar, or nothing.
    QQuickItem* toTheTabBar() {
        QQuickItem* bar = anywhere("tabBar");
        for (int presses = 0; presses < 80 && focused() != bar; ++presses) press(Qt::Key_Tab);
        EXPECT_EQ(focused(), bar) << "Tab never reached the tab bar";
        return focused() == bar ? bar : nullptr;
    }

    // From the tab bar, Tab through the page until the bar again; each stop
    // must look different with the keyboard than without it. The stops' names.
    QStringList walkThePage(QQuickItem* bar) {
        QStringList stops;
        for (QQuickItem* at = bar;; at = focused()) {
            if (!at) {
                ADD_FAILURE() << "the keyboard went nowhere after " << stops.join(", ").toStdString();
                return stops;
            }
            const std::string name = at->objectName().toStdString();
            EXPECT_FALSE(at->objectName().startsWith("tab-")) << "a tab of its own is a Tab stop";
            const QImage withFocus = window()->grabWindow();
            at->setFocus(false);
            settle();
            const QImage withoutFocus = window()->grabWindow();
            EXPECT_GE(changedAround(shown(at), withFocus, withoutFocus), 30) << name << " shows no focus";
            at->forceActiveFocus(Qt::TabFocusReason);
            settle();

            press(Qt::Key_Tab);
            QQuickItem* next = focused();
            if (next == bar) return stops;
            if (next) stops << next->objectName();
            if (stops.size() > 80) {
                ADD_FAILURE() << "Tab never came back to the tab bar";
                return stops;
            }
        }
    }

    // What shows the focus of `item`: the selected tab for the tab bar.
    QQuickItem* shown(QQuickItem* item) const {
        if (item->objectName() != "tabBar") return item;
        return item->property("currentItem").value<QQuickItem*>();
    }

    // How many pixels around `item` (its box grown by 5) differ clearly
    // between two pictures of the window.
    int changedAround(QQuickItem* item, const QImage& one, const QImage& other) const {
        const double ratio = window()->effectiveDevicePixelRatio();
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-5, -5, 5, 5);
        const QRect pixels = QRect(qFloor(box.left() * ratio), qFloor(box.top() * ratio),
                                   qCeil(box.width() * ratio), qCeil(box.height() * ratio))
                                 .intersected(one.rect());
        int changed = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QColor a = one.pixelColor(x, y), b = other.pixelColor(x, y);
                const int difference = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                                 std::abs(a.blue() - b.blue())});
                if (difference > 48) ++changed;
            }
        }
        return changed;
    }
};

// Tab walks from the tab bar through every page and back to the bar; at
// every stop the control looks different with the keyboard than without it.
TEST_F(SettingsWindowKeyboard, TheTabBarIsOneStopAndEveryStopShowsWhereItIs) {
    open(crowdedSettings());
    QQuickItem* bar = toTheTabBar();
    ASSERT_TRUE(bar);
    const QVariantList tabs = coordinator->model()->tabs();
    for (int tab = 0; tab < tabs.size(); ++tab) {
        SCOPED_TRACE(tabs[tab].toMap().value("tag").toString().toStdString());
        if (tab > 0) press(Qt::Key_Right);
        ASSERT_EQ(bar->property("currentIndex").toInt(), tab) << "Right picks the next tab";
        walkThePage(bar);
    }

    // Home and End pick the first and the last tab.
    press(Qt::Key_Home);
    EXPECT_EQ(bar->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(item("page-general")->isVisible());
    press(Qt::Key_End);
    EXPECT_EQ(bar->property("currentIndex").toInt(), tabs.size() - 1);
    press(Qt::Key_Left);
    EXPECT_EQ(bar->property("currentIndex").toInt(), tabs.size() - 2);
}

TEST_F(SettingsWindowKeyboard, HomeAndEndMoveASliderToItsEnds) {
    open(crowdedSettings());
    struct Case {
        const char* tab;
        const char* slider;
        std::function<double()> stored;
        double home;
        double end;
    } cases[] = {
        {"general", "interval", [this] { return store->pollInterval(); }, 1, 30},
        {"appearance", "ghostOpacity", [this] { return store->floating().ghostOpacity; }, 0.2, 0.9},
        {"appearance", "hue", [this] { return store->customHue(); }, 0, 360},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        selectTab(c.tab);
        item(c.slider)->forceActiveFocus(Qt::TabFocusReason);
        settle();
        press(Qt::Key_End);
        EXPECT_DOUBLE_EQ(c.stored(), c.end);
        EXPECT_DOUBLE_EQ(item(c.slider)->property("value").toDouble(), c.end);
        press(Qt::Key_Home);
        EXPECT_DOUBLE_EQ(c.stored(), c.home);
        EXPECT_DOUBLE_EQ(item(c.slider)->property("value").toDouble(), c.home);
    }
}

// The Phone tab, over a real sync controller with a paired phone and
// servers to share: its own controls show the keyboard too.
class PhoneTabKeyboard : public SettingsWindowKeyboard, protected testing::SyncControllerRig {
protected:
    void TearDown() override {
        coordinator.reset();
        controller.reset();
        SettingsWindowFixture::TearDown();
    }

    std::unique_ptr<SyncController> controller;
    std::vector<Server> servers;
};

TEST_F(PhoneTabKeyboard, EveryStopOfThePhoneTabShowsWhereItIs) {
    auto phone = pairedPhone();
    for (std::uint16_t port : {5173, 5174}) {
        servers.push_back(testing::ofThisUser(testing::makeServer(port, port, "node")));
    }
    controller = makeController();
    phoneSources = {controller.get(), [this] { return servers; }, clock.function()};
    open();
    startRunning(*controller);
    selectTab("phone");
    ASSERT_TRUE(testing::pumpUntil([&] { return coordinator->model()->phone()->phones().size() == 1; }));
    settle();
    QQuickItem* bar = toTheTabBar();
    ASSERT_TRUE(bar);
    const QStringList stops = walkThePage(bar);
    for (const char* control : {"pairing-0", "detailsToggle", "share-0", "share-1", "remove-0"}) {
        EXPECT_TRUE(stops.contains(control)) << control << " was never reached";
    }
}

}  // namespace
}  // namespace lanternfig
