// The running application in this process, on the private session bus of
// its ctest entry, scanning this computer: its settings window opened with
// the freedesktop action "preferences" on the bus and from the panel's
// Settings button, a change made through the window's model, and the
// effect seen in the panel at once.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Bus/PrivateBus.h"
#include "Model/AppModel.h"
#include "Panel/PanelContentModel.h"
#include "Panel/ServerListModel.h"
#include "Rows/ServerRow.h"
#include "Settings/SettingsStore.h"
#include "SettingsWindow/SettingsWindowCoordinator.h"
#include "SettingsWindow/SettingsWindowModel.h"
#include "Startup/AppStartup.h"
#include "Startup/ApplicationBus.h"
#include "Startup/PanelHosts.h"
#include "Support/XdgDirectories.h"
#include "testing/PythonHttpServer.h"

namespace lanternfig {
namespace {

// Generous: a pass scans and probes every listener of a busy machine.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(50);
    }
    return true;
}

bool panelLists(PanelContentModel& panel, std::uint16_t port) {
    ServerListModel* list = panel.list();
    for (int i = 0; i < list->rowCount(); ++i) {
        if (list->rowAt(i)->port() == QString::number(port)) return true;
    }
    return false;
}

TEST(SessionBusSettingsWindowLive, OpenedOnTheBusItsChangesReachThePanelAtOnce) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    QApplication::setQuitOnLastWindowClosed(false);  // as the application runs: in the tray
    testing::PythonHttpServer web;
    ASSERT_NE(web.port, 0);

    // The user hid this server's port earlier.
    const auto configHome = XdgDirectories::configHome();
    ASSERT_TRUE(configHome);
    std::filesystem::create_directories(*configHome / "lanternfig");
    std::ofstream(*configHome / "lanternfig" / "settings.json")
        << R"({"density": "compact", "listOptions": {"sort": "port", "showNonWeb": false, "showDesktopApps": false,
              "hiddenPorts": [)" << web.port << R"(], "hiddenProcessNames": []}})";

    ApplicationBus bus;
    ASSERT_EQ(bus.claim(), ApplicationBus::Claim::acquired) << bus.error().toStdString();
    AppStartup startup(bus);
    PanelContentModel& panel = startup.panels().popoverContent();
    ASSERT_TRUE(waitFor([&] { return startup.model().hasScanned(); })) << "no pass finished";
    EXPECT_FALSE(panelLists(panel, web.port));
    EXPECT_FALSE(panel.cards());

    // Another program asks for the settings on the bus.
    const QString caller = QStringLiteral("settings-window-caller");
    QDBusConnection callerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, caller);
    QDBusMessage activate = QDBusMessage::createMethodCall(ApplicationBus::serviceName, ApplicationBus::objectPath,
                                                           ApplicationBus::applicationInterface, "ActivateAction");
    activate << QString::fromLatin1(ApplicationBus::preferencesAction) << QVariantList() << QVariantMap();
    QDBusPendingCall reply = callerBus.asyncCall(activate, 10000);
    ASSERT_TRUE(waitFor([&] { return reply.isFinished(); }, 15000));
    EXPECT_FALSE(reply.isError()) << reply.error().message().toStdString();
    SettingsWindowCoordinator& coordinator = startup.settingsWindow();
    ASSERT_TRUE(waitFor([&] { return coordinator.window() && coordinator.window()->isVisible(); }, 15000));
    QQuickWindow* opened = coordinator.window();

    // The panel's Settings button asks for the same window.
    emit panel.settingsRequested();
    QTest::qWait(50);
    EXPECT_EQ(coordinator.window(), opened);

    // "Show" beside the hidden port: the server is in the panel at once.
    GeneralTabModel& general = *coordinator.model()->general();
    const HiddenListModel& rows = *general.hidden();
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.data(rows.index(0), HiddenListModel::textRole).toString(), QStringLiteral("Port %1").arg(web.port));
    // The server listened before the first pass, which saw it and hid it.
    EXPECT_GE(startup.model().hiddenCount(), 1);
    general.unhide(0);
    EXPECT_TRUE(startup.model().settings().listOptions().hiddenPorts.empty());
    ASSERT_TRUE(waitFor([&] { return panelLists(panel, web.port); }, 5000)) << "the panel did not list the port";

    // The density from the Appearance tab: the panel draws cards.
    coordinator.model()->appearance()->setDensityIndex(1);
    ASSERT_TRUE(waitFor([&] { return panel.cards(); }, 5000));

    // Closed: the application runs on, and the next pass still lists it.
    opened->close();
    ASSERT_TRUE(waitFor([&] { return coordinator.window() == nullptr; }, 5000));
    startup.model().refresh();
    ASSERT_TRUE(waitFor([&] { return !startup.model().isRunningPass(); }));
    EXPECT_TRUE(panelLists(panel, web.port));
    QDBusConnection::disconnectFromBus(caller);
}

}  // namespace
}  // namespace lanternfig
