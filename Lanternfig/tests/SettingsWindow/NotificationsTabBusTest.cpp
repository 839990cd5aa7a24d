// The Notifications tab of the real settings window over the real notifier,
// on the private session bus of its ctest entry: it follows a notification
// service that starts and stops while the window is open, and without one
// offers no button, since none could start it. On an X server (the entry
// that runs it under Xvfb) it also writes its pictures to build/artifacts/.
#include <QDBusConnectionInterface>
#include <QDir>
#include <QGuiApplication>

#include "Bus/PrivateBus.h"
#include "Notifications/FakeNotificationService.h"
#include "Notifications/SystemNotifier.h"
#include "SettingsWindowFixture.h"

namespace lanternfig {
namespace {

using testing::ExtraBusConnection;
using testing::FakeNotificationService;

constexpr const char* noService = "No notification service is running on this desktop";
constexpr const char* allowed = "Notifications are allowed";

class SessionBusNotificationsTab : public settingswindowtests::SettingsWindowFixture {
protected:
    void SetUp() override {
        LANTERNFIG_REQUIRE_PRIVATE_BUS();
        notifier = std::make_shared<SystemNotifier>();
    }

    // Waits, without showing the tab again, until the section says `text`.
    bool says(const char* text) {
        return QTest::qWaitFor([&] { return item("permissionText")->property("text").toString() == text; }, 5000);
    }
    bool shows(const char* name) { return item(name)->isVisible(); }

    void checkTexts() {
        for (const auto& fault : faultsOfTexts(item("page-notifications"))) ADD_FAILURE() << fault;
    }
    void shootOnX(const QString& name) {
        if (QGuiApplication::platformName() != "xcb") return;
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
        shoot(name);
    }
};

TEST_F(SessionBusNotificationsTab, FollowsAServiceThatStartsAndStopsAndOffersNoButtonWithoutOne) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(SystemNotifier::service));
    open();
    selectTab("notifications");
    ASSERT_TRUE(says(noService)) << "the tab did not read the bus";
    EXPECT_FALSE(shows("permissionButton")) << "a button that cannot start a service";
    EXPECT_TRUE(shows("permissionNote"));
    checkTexts();
    shootOnX("settings-notifications-no-service");

    {
        ExtraBusConnection connection(QStringLiteral("notification-service"));
        FakeNotificationService service;
        ASSERT_TRUE(connection.bus().registerObject(SystemNotifier::path, &service, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.bus().registerService(SystemNotifier::service));
        EXPECT_TRUE(says(allowed)) << "the tab did not see the service start";
        EXPECT_FALSE(shows("permissionButton"));
        EXPECT_FALSE(shows("permissionNote"));
        checkTexts();
        shootOnX("settings-notifications-service");
    }
    // The service's connection closed, as when it exits or crashes.
    EXPECT_TRUE(says(noService)) << "the tab did not see the service stop";
    EXPECT_FALSE(shows("permissionButton"));
}

}  // namespace
}  // namespace lanternfig
