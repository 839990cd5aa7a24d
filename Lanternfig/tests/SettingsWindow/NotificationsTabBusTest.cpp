// The Notifications tab of the real settings window over the real notifier,
// on the private session bus and X server of its ctest entry: without a
// notification service it offers "Check Again" (desktop settings cannot start
// one), and it follows a service that starts and stops while the window is
// open. Its pictures go to build/artifacts/.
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

class NotificationsTabServiceScreenshot : public settingswindowtests::SettingsWindowFixture {
protected:
    void SetUp() override {
        LANTERNFIG_REQUIRE_PRIVATE_BUS();
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server (its ctest entry runs xvfb-run)";
        QDir().mkpath(LANTERNFIG_ARTIFACTS_DIR);
        notifier = std::make_shared<SystemNotifier>();
    }

    // Waits, without showing the tab again, until the section says `text`.
    bool says(const char* text) {
        return QTest::qWaitFor([&] { return item("permissionText")->property("text").toString() == text; }, 5000);
    }
    // The permission button's text, "" while it is hidden.
    QString button() {
        QQuickItem* found = item("permissionButton");
        return found->isVisible() ? found->property("text").toString() : QString();
    }
    void press(QQuickItem* target) {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        settle();
    }
    void checkTexts() {
        for (const auto& fault : faultsOfTexts(item("page-notifications"))) ADD_FAILURE() << fault;
        EXPECT_EQ(countTexts(item("page-notifications"), "Open Desktop Settings"), 0);
    }
};

TEST_F(NotificationsTabServiceScreenshot, OffersCheckAgainWithoutOneAndFollowsOneStartingAndStopping) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(SystemNotifier::service));
    open();
    selectTab("notifications");
    ASSERT_TRUE(says(noService)) << "the tab did not read the bus";
    EXPECT_EQ(button(), "Check Again");
    checkTexts();
    shoot("settings-notifications-no-service");

    // Pressed while there is still none: the same state, the button stays.
    press(item("permissionButton"));
    QTest::qWait(200);
    EXPECT_TRUE(says(noService));
    EXPECT_EQ(button(), "Check Again");

    {
        ExtraBusConnection connection(QStringLiteral("notification-service"));
        FakeNotificationService service;
        ASSERT_TRUE(connection.bus().registerObject(SystemNotifier::path, &service, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.bus().registerService(SystemNotifier::service));
        EXPECT_TRUE(says(allowed)) << "the tab did not see the service start";
        EXPECT_EQ(button(), "");
        checkTexts();
        shoot("settings-notifications-service");
    }
    // The service's connection closed, as when it exits or crashes.
    EXPECT_TRUE(says(noService)) << "the tab did not see the service stop";
    EXPECT_EQ(button(), "Check Again");
}

}  // namespace
}  // namespace lanternfig
