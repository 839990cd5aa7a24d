// The desktop's settings read from a settings portal on a private session
// bus, and followed while the program runs.
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "DesktopSettingsWatcher.h"
#include "FakeSettingsPortal.h"
#include "ThemeEnvironment.h"

namespace lanternfig {
namespace {

TEST(DesktopPortal, AWindowEnvironmentReadsThePortalAndFollowsItsChanges) {
    if (!qEnvironmentVariableIsSet("LANTERNFIG_PRIVATE_SESSION_BUS")) {
        GTEST_SKIP() << "needs the private session bus of its ctest entry (StylePortal, dbus-run-session)";
    }
    testing::FakeSettingsPortal portal({{"org.gnome.desktop.interface", {{"enable-animations", false}}}});
    ASSERT_TRUE(portal.registered());

    // The program's one watcher starts here, with the portal already there.
    ThemeEnvironment environment;
    environment.setFollowDesktop(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return environment.reduceMotion(); }, 5000));
    EXPECT_FALSE(environment.increasedContrast());

    portal.change("org.freedesktop.appearance", "contrast", 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return environment.increasedContrast(); }, 5000));
    portal.change("org.gnome.desktop.interface", "enable-animations", true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !environment.reduceMotion(); }, 5000));
    EXPECT_EQ(DesktopSettingsWatcher::shared().current().increasedContrast(), true);
}

}  // namespace
}  // namespace lanternfig
