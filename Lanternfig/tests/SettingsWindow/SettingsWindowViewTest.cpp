// The settings window offscreen, made by its coordinator: one window per
// process, closed by Escape or Ctrl+W and made anew on the first tab, every
// text plain, nothing cut off at 540 x 560 with the longest values, and the
// keyboard reaching every control of a page.
#include <QFontMetricsF>
#include <QSignalSpy>

#include <algorithm>

#include "SettingsWindowFixture.h"

namespace lanternfig {
namespace {

using settingswindowtests::crowdedSettings;

class SettingsWindowView : public settingswindowtests::SettingsWindowFixture {};

TEST_F(SettingsWindowView, OneWindowThatAskingAgainRaisesAndClosingDiscards) {
    open();
    QQuickWindow* first = window();
    EXPECT_EQ(first->width(), 540);
    EXPECT_EQ(first->height(), 560);
    EXPECT_TRUE(first->title().contains("settings", Qt::CaseInsensitive));
    QSignalSpy changed(coordinator.get(), &SettingsWindowCoordinator::windowChanged);

    // The tab buttons, in order, without the phone's until it is ready.
    QStringList shown;
    for (const char* tag : {"general", "appearance", "notifications", "phone", "privacy", "about"}) {
        if (testing::findItem(window()->contentItem(), QStringLiteral("tab-") + tag)) shown << tag;
    }
    EXPECT_EQ(shown, (QStringList{"general", "appearance", "notifications", "privacy", "about"}));

    selectTab("privacy");
    coordinator->show();
    settle();
    EXPECT_EQ(window(), first);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(anywhere("tabBar")->property("currentIndex").toInt(), 3);

    window()->close();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(coordinator->model(), nullptr);
    EXPECT_EQ(changed.count(), 1);

    coordinator->show();
    settle();
    ASSERT_TRUE(window());
    EXPECT_EQ(anywhere("tabBar")->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(item("page-general")->isVisible());
}

TEST_F(SettingsWindowView, EscapeAndControlWCloseAndControlTabWalksTheTabs) {
    open();
    QTest::keyClick(window(), Qt::Key_Tab, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(item("page-appearance")->isVisible());
    QTest::keyClick(window(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(window(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(item("page-about")->isVisible());
    // An X server's keyboard map may offer the same keys as Ctrl+Shift+Tab
    // (the key's base symbol with both modifiers) rather than as Backtab.
    QTest::keyClick(window(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(item("page-privacy")->isVisible()) << "Ctrl+Shift+Tab goes back one tab";
    QTest::keyClick(window(), Qt::Key_PageUp, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(item("page-notifications")->isVisible()) << "Ctrl+PgUp goes back one tab";
    QTest::keyClick(window(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_PageDown, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_PageDown, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(item("page-general")->isVisible()) << "Ctrl+PgDown goes on, from the last tab to the first";

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"Escape", Qt::Key_Escape, Qt::NoModifier}, Case{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
        coordinator->show();
        settle();
        ASSERT_TRUE(window()) << c.name;
        // The press closes it; the window may be gone before a release could reach it.
        QTest::keyPress(window(), c.key, c.modifiers);
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window(), nullptr) << c.name << " left the window open";
    }
}

TEST_F(SettingsWindowView, EveryTextIsPlainAndNothingIsCutOffWithTheLongestValues) {
    open(crowdedSettings());
    // The phone's place stays empty.
    EXPECT_TRUE(item("page-phone")->childItems().isEmpty());
    for (const char* tag : {"general", "appearance", "notifications", "privacy", "about"}) {
        SCOPED_TRACE(tag);
        selectTab(tag);
        QQuickItem* page = item(QStringLiteral("page-") + tag);
        ASSERT_TRUE(page->isVisible());
        const auto faults = faultsOfTexts(page);
        for (const auto& fault : faults) ADD_FAILURE() << fault;
        // A page taller than the window scrolls to its last line.
        if (page->inherits("QQuickFlickable")) {
            EXPECT_GE(page->property("contentHeight").toDouble(),
                      page->childItems().first()->childItems().first()->height());
        }
    }
    selectTab("general");
    QQuickItem* general = item("page-general");
    EXPECT_EQ(countTexts(general, "Port 60000"), 1);
    EXPECT_GT(general->property("contentHeight").toDouble(), 560);
    // The hidden list scrolls on its own: its last rows, as plain as the first.
    QMetaObject::invokeMethod(item("hiddenList"), "positionViewAtEnd");
    settle();
    for (const auto& fault : faultsOfTexts(general)) ADD_FAILURE() << fault;
    EXPECT_EQ(countTexts(general, "Processes named \u201c<b>bold</b>\u201d"), 1);
    EXPECT_EQ(countTexts(general, "Port 60493"), 1);
}

TEST_F(SettingsWindowView, SectionsFollowTheStore) {
    open(R"({"listOptions": {"sort": "port", "showNonWeb": false, "showDesktopApps": false,
             "hiddenPorts": [5173], "hiddenProcessNames": []}})");
    EXPECT_TRUE(item("section-hidden")->isVisible());
    EXPECT_EQ(item("intervalText")->property("text").toString(), "3 s");
    {
        // Digits of equal width, so the number does not jiggle while the
        // slider moves, but a space of a text's own width: a fixed-pitch
        // font made "3 s" read as "3  s".
        const QFontMetricsF metrics(item("intervalText")->property("font").value<QFont>());
        for (char digit = '1'; digit <= '9'; ++digit) {
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QChar(digit)), metrics.horizontalAdvance(QChar('0'))) << digit;
        }
        EXPECT_LT(metrics.horizontalAdvance(QChar(' ')), 0.75 * metrics.horizontalAdvance(QChar('0')));
    }
    // The last entry goes: the section goes with it.
    QMetaObject::invokeMethod(item("unhide-0"), "clicked");
    settle();
    EXPECT_FALSE(item("section-hidden")->isVisible());
    store->hidePort(8080);
    settle();
    EXPECT_TRUE(item("section-hidden")->isVisible());

    // The faded opacity row and its caption exist only while the fade is on.
    selectTab("appearance");
    EXPECT_FALSE(item("opacityRow")->isVisible());
    EXPECT_FALSE(item("fadeCaption")->isVisible());
    store->updateFloating([](FloatingPanelState& state) { state.ghostEnabled = true; });
    settle();
    EXPECT_TRUE(item("opacityRow")->isVisible());
    EXPECT_EQ(item("opacityText")->property("text").toString(), "40%");

    // A swatch click selects it at once, and the window takes the theme.
    QMetaObject::invokeMethod(item("swatch-mono"), "clicked");
    settle();
    EXPECT_EQ(store->themeID(), "mono");
    EXPECT_TRUE(item("swatch-mono")->property("selected").toBool());
    EXPECT_EQ(theme.theme().id, "mono");
}

TEST_F(SettingsWindowView, TabReachesEveryControlOfThePageAndScrollsItIntoView) {
    open(crowdedSettings());
    QStringList reached;
    QQuickItem* last = nullptr;
    for (int presses = 0; presses < 80 && !reached.contains("showAllHidden"); ++presses) {
        QTest::keyClick(window(), Qt::Key_Tab);
        settle();
        QQuickItem* focused = window()->activeFocusItem();
        if (!focused || focused == last) continue;
        last = focused;
        if (focused->objectName() == "tabBar") continue;  // above the page
        // The hidden list's current row holds the keyboard for the list.
        const bool inList = focused->parentItem() && focused->parentItem()->parentItem() == item("hiddenList");
        reached << (inList ? QStringLiteral("hiddenList") : focused->objectName());
        // What has the keyboard is inside the page's visible part.
        const QRectF box = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        const QRectF page = item("page-general")->mapRectToScene(QRectF(0, 0, 540, item("page-general")->height()));
        EXPECT_TRUE(page.contains(box)) << focused->objectName().toStdString() << " is out of view";
    }
    for (const char* control : {"sortBy", "showNonWeb-switch", "showDesktopApps-switch", "interval",
                                "launchAtLogin-switch", "hiddenList", "showAllHidden"}) {
        EXPECT_TRUE(reached.contains(control)) << control << " was never reached";
    }
    // The hidden list is one stop: its rows' buttons are the mouse's.
    EXPECT_FALSE(std::any_of(reached.begin(), reached.end(), [](const QString& name) { return name.startsWith("unhide-"); }))
        << reached.join(' ').toStdString();
}

// Within the hidden list the keys pick a row and show it again, and the row
// they reach is in view however far down it lies.
TEST_F(SettingsWindowView, TheKeysWalkTheHiddenListAndShowARowAgain) {
    open(crowdedSettings());
    QQuickItem* list = item("hiddenList");
    list->forceActiveFocus();
    settle();
    // The row the keys reached has the keyboard and shows, in the list's box and in the window.
    const auto currentInView = [&] {
        auto* row = list->property("currentItem").value<QQuickItem*>();
        if (!row || !row->hasActiveFocus()) return false;
        const QRectF box = list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).adjusted(-0.5, -0.5, 0.5, 0.5);
        const QRectF shown = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
        return box.contains(shown) && QRectF(0, 0, 540, 560).contains(shown);
    };
    for (int press = 0; press < 29; ++press) QTest::keyClick(window(), Qt::Key_Down);
    settle();

    EXPECT_EQ(list->property("currentIndex").toInt(), 29);
    EXPECT_TRUE(currentInView());
    QTest::keyClick(window(), Qt::Key_Space);
    settle();
    EXPECT_FALSE(store->listOptions().hiddenPorts.contains(60493)) << "the 30th row is the last port";
    EXPECT_EQ(store->listOptions().hiddenPorts.size(), 29u);

    QTest::keyClick(window(), Qt::Key_End);
    settle();
    EXPECT_EQ(list->property("currentIndex").toInt(), list->property("count").toInt() - 1);
    EXPECT_TRUE(currentInView());
    QTest::keyClick(window(), Qt::Key_Home);
    settle();
    EXPECT_EQ(list->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(currentInView());
    QTest::keyClick(window(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(store->listOptions().hiddenPorts.contains(60000));
}

// Thousands of hidden names and ports: the window makes the few rows it
// shows, and "Show all hidden" leaves none.
TEST_F(SettingsWindowView, ALongHiddenListMakesOnlyTheRowsInView) {
    Json names = Json::array();
    Json ports = Json::array();
    for (int i = 0; i < 2000; ++i) names.push_back("server-" + std::to_string(i));
    for (int port = 1; port <= 1000; ++port) ports.push_back(port);
    const Json settings = {{"listOptions",
                            {{"sort", "port"}, {"showNonWeb", false}, {"showDesktopApps", false},
                             {"hiddenPorts", ports}, {"hiddenProcessNames", names}}}};
    open(settings.dump());
    const auto rowsMade = [&] {
        int rows = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName().startsWith("unhide-")) ++rows;
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(window()->contentItem());
        return rows;
    };
    EXPECT_GT(rowsMade(), 0);
    EXPECT_LT(rowsMade(), 40);
    QMetaObject::invokeMethod(item("hiddenList"), "positionViewAtEnd");
    settle();
    EXPECT_EQ(countTexts(item("page-general"), "Processes named \u201cserver-999\u201d"), 1);
    EXPECT_LT(rowsMade(), 40);

    QMetaObject::invokeMethod(item("showAllHidden"), "clicked");
    settle();
    EXPECT_TRUE(store->listOptions().hiddenProcessNames.empty());
    EXPECT_FALSE(item("section-hidden")->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rowsMade(), 0);
}

}  // namespace
}  // namespace lanternfig
