#include "CompanionDelegate.h"

#include <QCoreApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "CompanionSettings.h"
#include "testing/CompanionProgram.h"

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

}  // namespace
}  // namespace lanternfig
