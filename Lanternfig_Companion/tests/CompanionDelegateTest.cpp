#include "CompanionDelegate.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "CompanionSettings.h"
#include "ThemeEnvironment.h"
#include "testing/CompanionProgram.h"

#include <fstream>

namespace lanternfig {
namespace {

TEST(CompanionDelegateTest, GreetsOnceAndKeepsOneWindowThatClosingOnlyHides) {
    testing::TemporaryFolder root;
    const CompanionPaths paths = testing::pathsIn(root.path());
    {
        CompanionDelegate first(paths, "");
        first.applicationDidFinishLaunching();
        EXPECT_NE(first.model().state(), CompanionModel::State::Starting) << "the service's start decided the state";
        ASSERT_TRUE(first.window()) << "the first launch ever shows the window";
        EXPECT_TRUE(first.window()->isVisible());
        EXPECT_TRUE(first.model().launchAtLogin());
        EXPECT_TRUE(CompanionSettings(paths.settingsFile()).welcomed());

        QQuickWindow* window = first.window();
        window->close();
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->isVisible());
        ASSERT_EQ(first.window(), window) << "closing keeps the window";
        first.showWindow();
        EXPECT_EQ(first.window(), window) << "reopening shows the same window";
        EXPECT_TRUE(window->isVisible());
        first.applicationWillTerminate();
    }

    CompanionDelegate later(paths, "");
    later.applicationDidFinishLaunching();
    EXPECT_FALSE(later.window()) << "later launches start without a window";
    EXPECT_TRUE(later.model().launchAtLogin());
}

// The window wears the theme the user chose in Lanternfig's settings, and
// changes with it while it is open.
TEST(CompanionDelegateTest, TheWindowWearsTheThemeChosenForLanternfig) {
    testing::TemporaryFolder root;
    const CompanionPaths paths = testing::pathsIn(root.path());
    std::filesystem::create_directories(paths.appSettingsFile().parent_path());
    std::ofstream(paths.appSettingsFile()) << R"({"theme":"sky-blue"})";
    CompanionDelegate delegate(paths, "");
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.window());
    ThemeEnvironment* environment = ThemeEnvironment::forWindow(delegate.window());
    EXPECT_EQ(environment->themeId(), "sky-blue");
    EXPECT_TRUE(environment->isLight());

    const auto renamed = paths.appSettingsFile().parent_path() / ".settings.json.new";
    std::ofstream(renamed) << R"({"theme":"mycelium"})";
    std::filesystem::rename(renamed, paths.appSettingsFile());
    EXPECT_TRUE(QTest::qWaitFor([&] { return environment->themeId() == "mycelium"; }, 10000));
    EXPECT_FALSE(environment->isLight());
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace lanternfig
