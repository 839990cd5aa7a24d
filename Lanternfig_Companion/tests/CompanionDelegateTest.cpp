/*
 * Drives a whole CompanionDelegate, with its model and window, on paths inside a temporary folder.
 * Each test launches it with applicationDidFinishLaunching() and then reads the window, its named
 * items or its theme. What a delegate should know from before, such as an earlier greeting, an
 * installed link or a chosen theme, reaches it only through files in that folder.
 */
#include "CompanionDelegate.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "CompanionSettings.h"
#include "CompanionTexts.h"
#include "ThemeEnvironment.h"
#include "testing/CompanionProgram.h"
#include "testing/QuickItems.h"

#include <fstream>

namespace lanternfig {
namespace {

TEST(CompanionDelegateTest, GreetsOnceAndKeepsOneWindowThatClosingOnlyHides) {
    testing::TemporaryFolder root;
    const CompanionPaths paths = testing::pathsIn(root.path());
    {
        // The inner scope destroys this delegate before the next one is built on the same paths,
        // so the second launch knows only what the first left on disk.
        CompanionDelegate first(paths, "");
        first.applicationDidFinishLaunching();
        EXPECT_NE(first.model().state(), CompanionModel::State::Starting) << "the service's start decided the state";
        ASSERT_TRUE(first.window()) << "the first launch ever shows the window";
        EXPECT_TRUE(first.window()->isVisible());
        EXPECT_TRUE(first.model().launchAtLogin());
        EXPECT_TRUE(CompanionSettings(paths.settingsFile()).welcomed());

        QQuickWindow* window = first.window();
        window->close();
        // Lets whatever the close has posted be delivered before the visibility is checked.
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

// The command installed before the window opens (by an earlier press of the
// button, or by `cmake --install` into ~/.local): the button says so instead
// of offering to install it, and follows the command going and coming back.
TEST(CompanionDelegateTest, TheInstallButtonSaysWhetherTheCommandIsInPlace) {
    namespace fs = std::filesystem;
    testing::TemporaryFolder root;
    const CompanionPaths paths = testing::pathsIn(root.path());
    // The tool has to exist before the link is made, so that the link leads to a real file and
    // counts as an installed command.
    testing::writeExecutable(paths.tool);
    fs::create_directories(paths.binDirectory);
    const fs::path link = paths.binDirectory / "lanternfig";
    fs::create_symlink(paths.tool, link);

    // The bin directory is passed as the search path, so the expected caption is the one for a
    // command the shell can find, without the advice to extend PATH.
    CompanionDelegate delegate(paths, paths.binDirectory.string());
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.window());
    // Null unless exactly one item has the name, so a duplicate fails the test just as a missing
    // item does.
    auto item = [&](const char* name) -> QQuickItem* {
        auto found = testing::findItems(delegate.window()->contentItem(), name);
        return found.size() == 1 ? found.front() : nullptr;
    };
    auto text = [&](const char* name) {
        QQuickItem* found = item(name);
        // A missing item yields a text with its name, so a failed comparison says which item was
        // not found instead of crashing.
        return found ? found->property("text").toString().toStdString() : std::string("<no item ") + name + ">";
    };
    QCoreApplication::processEvents();
    ASSERT_TRUE(item("installButton"));
    EXPECT_FALSE(item("installButton")->isEnabled()) << "nothing to install";
    EXPECT_EQ(text("installLabel"), "Installed");
    EXPECT_EQ(text("cliCaption"), "Installed at " + link.string() + ". Try `lanternfig list` in a new terminal.");

    fs::remove(link);
    // The link disappears while the window is open; the test hides and shows the window before it
    // expects the button to have noticed.
    delegate.window()->close();
    delegate.showWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(item("installButton")->isEnabled());
    EXPECT_EQ(text("installLabel"), "Install ");
    EXPECT_EQ(text("cliCaption"), std::string(CompanionTexts::toolDescription));

    // Called by name through the meta-object system, which works only while the method stays a
    // slot or is marked invokable.
    QMetaObject::invokeMethod(&delegate.model(), "installCommandLineTool");
    QCoreApplication::processEvents();
    EXPECT_FALSE(item("installButton")->isEnabled());
    EXPECT_EQ(text("installLabel"), "Installed");
    EXPECT_EQ(fs::read_symlink(link), paths.tool);
    delegate.applicationWillTerminate();
}

// The window wears the theme the user chose in Lanternfig's settings, and
// changes with it while it is open.
TEST(CompanionDelegateTest, TheWindowWearsTheThemeChosenForLanternfig) {
    testing::TemporaryFolder root;
    const CompanionPaths paths = testing::pathsIn(root.path());
    // The settings are written before the delegate exists, so the first theme is checked at once,
    // with no waiting.
    std::filesystem::create_directories(paths.appSettingsFile().parent_path());
    std::ofstream(paths.appSettingsFile()) << R"({"theme":"sky-blue"})";
    CompanionDelegate delegate(paths, "");
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.window());
    ThemeEnvironment* environment = ThemeEnvironment::forWindow(delegate.window());
    EXPECT_EQ(environment->themeId(), "sky-blue");
    EXPECT_TRUE(environment->isLight());

    // The new file is written in the same folder because a rename replaces the target in one step
    // only within one file system.
    const auto renamed = paths.appSettingsFile().parent_path() / ".settings.json.new";
    std::ofstream(renamed) << R"({"theme":"mycelium"})";
    std::filesystem::rename(renamed, paths.appSettingsFile());
    // The change is noticed through the event loop, so this wait runs events and returns as soon
    // as the theme matches; ten seconds is only the upper bound.
    EXPECT_TRUE(QTest::qWaitFor([&] { return environment->themeId() == "mycelium"; }, 10000));
    EXPECT_FALSE(environment->isLight());
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace lanternfig
