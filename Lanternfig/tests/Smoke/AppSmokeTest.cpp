// The real lanternfig-app on a private X server and session bus: it lists a
// listener the test started, writes the widget data, puts its icon in the
// tray, keeps to one instance and ends cleanly on SIGTERM.
#include <QDBusConnection>
#include <QDBusInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "Bus/PrivateBus.h"
#include "Smoke/AppHome.h"
#include "Smoke/FakeStatusNotifierWatcher.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"
#include "Widget/WidgetStore.h"

using namespace lanternfig;
using namespace lanternfig::testing;
namespace fs = std::filesystem;

namespace {

// Each test runs lanternfig-app as a child process in a temporary home and judges it from outside:
// by the widget file it writes, the icon it registers with a tray watcher played here, and how it
// exits. The watcher lives in the test's process, so the waits have to keep the Qt event loop
// running for the app's calls to be answered. This helper is polled while the app is still
// starting, so data without sources just means "not yet".
bool widgetListsPort(const fs::path& file, std::uint16_t port) {
    WidgetData data = WidgetStore(file).read();
    if (data.sources.empty()) return false;
    for (const auto& server : data.sources[0].servers) {
        if (server.port == port) return true;
    }
    return false;
}

}  // namespace

TEST(AppSmoke, StartsListsRegistersItsIconAndEndsCleanly) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs this under xvfb-run)";

    TemporaryFolder home;
    QProcessEnvironment environment = appEnvironment(home);
    // Plain TCP listeners are hidden by default; this user shows them.
    fs::create_directories(appSettingsFile(home).parent_path());
    // Written before the app starts, so it is there to be read at launch. The stream is a
    // temporary, closed and flushed at the end of the statement.
    std::ofstream(appSettingsFile(home))
        << R"({"listOptions": {"sort": "port", "showNonWeb": true, "showDesktopApps": true,
              "hiddenPorts": [], "hiddenProcessNames": []}})";

    // The panel gets a bus connection of its own, apart from the one the test uses to query the
    // icon.
    ExtraBusConnection panel(QStringLiteral("fake-panel"));
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(panel.bus().registerObject(FakeStatusNotifierWatcher::path, &watcher,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                               QDBusConnection::ExportAllSignals));
    // The name comes after the object, so whoever sees the tray can register with it at once. Here
    // that is before the app starts; the next test takes the other order.
    ASSERT_TRUE(panel.bus().registerService(FakeStatusNotifierWatcher::service));

    auto listener = ListenerProcess::start({});
    const QString program = QString::fromStdString(binDir() + "/lanternfig-app");
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(program, {});
    ASSERT_TRUE(app.waitForStarted(10000));

    const fs::path widgetFile = home.path() / "data" / "lanternfig" / WidgetStore::fileName;
    // EXPECT, so the tray and exit checks still run when the widget data is missing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return widgetListsPort(widgetFile, listener.port()); }, 30000))
        << "no widget data with port " << listener.port();

    // ASSERT, because first() below needs an entry. That entry is the bus name under which the
    // icon is reached.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 30000)) << "the tray icon never registered";
    QDBusInterface item(watcher.items.first(), QStringLiteral("/StatusNotifierItem"),
                        QStringLiteral("org.kde.StatusNotifierItem"), QDBusConnection::sessionBus());
    EXPECT_EQ(item.property("Status").toString(), "Active");

    // A second launch finds the first, asks it to show itself and leaves.
    QProcess second;
    second.setProcessEnvironment(environment);
    // Watching before the start, so a launch that ends quickly isn't missed.
    QSignalSpy secondFinished(&second, &QProcess::finished);
    // The same environment as the first launch, so both share a home, a runtime folder and a bus.
    second.start(program, {});
    ASSERT_TRUE(secondFinished.wait(10000)) << "the second launch hangs";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(app.state(), QProcess::Running);

    // Created before the signal is sent, so the exit can't go unnoticed.
    QSignalSpy finished(&app, &QProcess::finished);
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(finished.wait(10000));
    // SIGTERM's default action would show as a CrashExit, so a normal exit with code 0 means the
    // app handled the signal itself.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}


// A panel that starts after the application (a session still logging in, a
// panel restarted) gets the icon too.
TEST(AppSmoke, ATrayThatAppearsLaterGetsTheIcon) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs this under xvfb-run)";
    TemporaryFolder home;
    QProcess app;
    // No settings file this time: the test needs the widget file to exist, whatever it lists.
    app.setProcessEnvironment(appEnvironment(home));
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QString::fromStdString(binDir() + "/lanternfig-app"), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const fs::path widgetFile = home.path() / "data" / "lanternfig" / WidgetStore::fileName;
    // The widget file shows that the app is up and running with no tray on the bus. Without this
    // wait the panel might come first, and the test would repeat the one above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(widgetFile); }, 30000));

    ExtraBusConnection panel(QStringLiteral("late-panel"));
    FakeStatusNotifierWatcher watcher;
    ASSERT_TRUE(panel.bus().registerObject(FakeStatusNotifierWatcher::path, &watcher,
                                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                               QDBusConnection::ExportAllSignals));
    // The name appearing on the bus is what the running app has to notice. The object is already
    // in place when it does.
    ASSERT_TRUE(panel.bus().registerService(FakeStatusNotifierWatcher::service));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.items.isEmpty(); }, 15000)) << "the late tray got no icon";
    QDBusInterface item(watcher.items.first(), QStringLiteral("/StatusNotifierItem"),
                        QStringLiteral("org.kde.StatusNotifierItem"), QDBusConnection::sessionBus());
    // Read from the icon itself over the bus, so the late registration must have left a working
    // item, not just an entry in the watcher's list.
    EXPECT_EQ(item.property("Title").toString(), "Lanternfig");
    EXPECT_EQ(item.property("Status").toString(), "Active");
    EXPECT_EQ(item.property("Id").toString(), "dev.lanternfig.Lanternfig");

    QSignalSpy finished(&app, &QProcess::finished);
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(app.exitCode(), 0);
}
