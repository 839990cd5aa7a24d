// Pictures of every tab of the settings window under a real X server
// (Xvfb), in a dark and a light theme, written to build/artifacts/. The
// ctest entries run it again at 1.25 and 2 times (QT_SCALE_FACTOR); the
// files of those runs carry the ratio.
#include <QDir>
#include <QGuiApplication>

#include "Settings/SettingsFiles.h"
#include "SettingsWindowFixture.h"

namespace lanternfig {
namespace {

class SettingsWindowScreenshot : public settingswindowtests::SettingsWindowFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "screenshots need an X server (xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
    }

    void shoot(const QString& name) {
        const QImage image = SettingsWindowFixture::shoot(name);
        EXPECT_EQ(image.width(), qRound(540 * window()->effectiveDevicePixelRatio()));
    }
};

TEST_F(SettingsWindowScreenshot, EveryTabInADarkAndALightTheme) {
    const std::string settings = settingswindowtests::crowdedSettings();
    for (const char* themeID : {"mycelium", "sky-blue"}) {
        SCOPED_TRACE(themeID);
        Json document = Json::parse(settings);
        document["theme"] = themeID;
        open(document.dump());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        for (const char* tag : {"general", "appearance", "notifications", "privacy", "about"}) {
            selectTab(tag);
            shoot(QStringLiteral("settings-%1-%2").arg(tag, themeID));
        }
        // The General tab's end: the hidden ports and processes.
        selectTab("general");
        QQuickItem* page = item("page-general");
        page->setProperty("contentY", page->property("contentHeight").toDouble() - page->height());
        shoot(QStringLiteral("settings-general-hidden-%1").arg(themeID));
        // The hidden list's own end, its last row picked by the keyboard.
        QQuickItem* list = item("hiddenList");
        list->forceActiveFocus();
        QTest::keyClick(window(), Qt::Key_End);
        shoot(QStringLiteral("settings-general-hidden-end-%1").arg(themeID));
        // The Appearance tab's end: the swatches and the hue.
        selectTab("appearance");
        page = item("page-appearance");
        page->setProperty("contentY", page->property("contentHeight").toDouble() - page->height());
        shoot(QStringLiteral("settings-appearance-theme-%1").arg(themeID));
        coordinator.reset();
    }
}

// A change the settings file has no room for: the slider shows the old
// value again and the window's foot says why, whole, on any tab.
TEST_F(SettingsWindowScreenshot, AChangeThatWasNotMadeIsExplained) {
    open(settingsfiles::nearlyFullSettings());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    selectTab("general");
    QQuickItem* notice = anywhere("notice");
    EXPECT_FALSE(notice->isVisible());
    ::testing::internal::CaptureStderr();
    coordinator->model()->general()->setPollInterval(12);
    ::testing::internal::GetCapturedStderr();
    settle();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->property("text").toString().toStdString(), SettingsFile::tooLargeText);
    EXPECT_EQ(faultsOfTexts(notice), std::vector<std::string>{});
    EXPECT_EQ(item("interval")->property("value").toDouble(), 3);
    shoot("settings-general-not-saved");
    selectTab("appearance");
    shoot("settings-appearance-not-saved");
}

// Where the keyboard is, in a dark and a light theme: the tab bar, a list,
// a switch, a slider, the hidden ports' current row, a button and the
// selected theme's swatch, each as Tab leaves it.
TEST_F(SettingsWindowScreenshot, FocusRings) {
    const std::string settings = settingswindowtests::crowdedSettings();
    for (const std::string themeID : {"mycelium", "sky-blue"}) {
        SCOPED_TRACE(themeID);
        Json document = Json::parse(settings);
        document["theme"] = themeID;
        open(document.dump());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        const std::string swatch = "swatch-" + themeID;
        struct Target {
            const char* tab;
            const char* item;
            const char* shot;
        } targets[] = {
            {"general", "tabBar", "tabs"},         {"general", "sortBy", "list"},
            {"general", "showNonWeb-switch", "switch"}, {"general", "interval", "slider"},
            {"general", "hiddenList", "hidden"},   {"general", "showAllHidden", "button"},
            {"appearance", swatch.c_str(), "swatch"},
        };
        for (const Target& target : targets) {
            selectTab(target.tab);
            anywhere(target.item)->forceActiveFocus(Qt::TabFocusReason);
            shoot(QStringLiteral("settings-focus-%1-%2").arg(target.shot, QString::fromStdString(themeID)));
        }
        coordinator.reset();
    }
}

}  // namespace
}  // namespace lanternfig
