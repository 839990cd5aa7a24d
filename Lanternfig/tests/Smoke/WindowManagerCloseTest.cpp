// The real lanternfig-app under openbox: a floating panel the window manager
// closes (Alt+F4, its window menu, a pager's close button) is closed for
// good, as one closed from its own header is: the saved state says so, and
// the next launch does not open it again.
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>

#include "Bus/PrivateBus.h"
#include "Smoke/AppHome.h"
#include "Smoke/ManagedDisplay.h"
#include "Support/JsonCoding.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::testing;
namespace fs = std::filesystem;

namespace {

// The floating panel's saved "isOpen"; nothing while the file or the key is missing.
std::optional<bool> savedOpen(const fs::path& settings) {
    std::ifstream file(settings);
    if (!file) return std::nullopt;
    const Json json = Json::parse(file, nullptr, false);
    if (!json.is_object() || !json.contains("floatingPanel")) return std::nullopt;
    const Json& panel = json["floatingPanel"];
    if (!panel.is_object() || !panel.contains("isOpen") || !panel["isOpen"].is_boolean()) return std::nullopt;
    return panel["isOpen"].get<bool>();
}

// The floating panel among the program's shown windows: the one of panel size.
std::optional<ManagedDisplay::Shown> shownPanel(ManagedDisplay& display) {
    for (const auto& shown : display.shownWindowsOf("lanternfig-app")) {
        if (shown.width >= 400 && shown.height >= 160) return shown;
    }
    return std::nullopt;
}

}  // namespace

TEST(AppUnderWindowManager, AFloatingPanelTheWindowManagerClosesIsSavedClosed) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs this under xvfb-run)";
    TemporaryFolder managerHome;
    ManagedDisplay display;
    if (const std::string missing = display.start(QString::fromStdString(managerHome.folder("config")));
        !missing.empty()) {
        GTEST_SKIP() << missing;
    }

    struct Case {
        const char* how;
        std::function<void(ManagedDisplay&, unsigned long)> close;
    };
    const Case cases[] = {
        {"Alt+F4", [](ManagedDisplay& on, unsigned long panel) {
             ASSERT_TRUE(on.activate(panel)) << "openbox never made the panel active";
             on.typeChord({"Alt_L", "F4"});
         }},
        // The window menu's Close and a task bar's close button both ask this way.
        {"a pager's close", [](ManagedDisplay& on, unsigned long panel) { on.closeAsAPager(panel); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TemporaryFolder home;
        const fs::path settings = appSettingsFile(home);
        fs::create_directories(settings.parent_path());
        std::ofstream(settings) << R"({"floatingPanel": {"isOpen": true, "reopenAtLaunch": true}})";

        QProcess app;
        app.setProcessEnvironment(appEnvironment(home));
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QString::fromStdString(binDir() + "/lanternfig-app"), {});
        ASSERT_TRUE(app.waitForStarted(10000));

        std::optional<ManagedDisplay::Shown> panel;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (panel = shownPanel(display)).has_value(); }, 30000))
            << "the floating panel never reopened at launch";
        ASSERT_EQ(savedOpen(settings), true);

        c.close(display, panel->id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !display.isShown(panel->id); }, 10000)) << "the panel stayed up";
        EXPECT_TRUE(QTest::qWaitFor([&] { return savedOpen(settings) == false; }, 10000))
            << "settings.json still says the panel is open";

        QSignalSpy finished(&app, &QProcess::finished);
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(savedOpen(settings), false) << "the panel is saved open again on the way out";
    }
}
