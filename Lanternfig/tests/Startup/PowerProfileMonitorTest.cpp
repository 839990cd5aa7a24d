/*
 * Puts a fake power profile service on a second bus connection and checks that the monitor follows
 * it from power saver to balanced and back.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "Bus/PrivateBus.h"
#include "Startup/FakePowerProfiles.h"
#include "Startup/PowerProfileMonitor.h"

using namespace lanternfig;
using namespace lanternfig::testing;

// Read once at start, then followed through the daemon's change signal.
TEST(SessionBusPowerProfile, FollowsTheActiveProfile) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection daemonConnection(QStringLiteral("fake-power-profiles"));
    FakePowerProfiles daemon(daemonConnection.bus(), QStringLiteral("power-saver"));
    // The object is exported before the name is taken, so whoever sees the service appear can
    // already read its properties.
    ASSERT_TRUE(daemonConnection.bus().registerObject(PowerProfileMonitor::path, &daemon,
                                                      QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(daemonConnection.bus().registerService(PowerProfileMonitor::service));

    PowerProfileMonitor monitor(QDBusConnection::sessionBus());
    // No profile has changed yet, so this can only pass through the monitor's first read; qWaitFor
    // keeps the event loop running meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isPowerSaver(); }, 5000));
    daemon.setProfile(QStringLiteral("balanced"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !monitor.isPowerSaver(); }, 5000));
    daemon.setProfile(QStringLiteral("power-saver"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return monitor.isPowerSaver(); }, 5000));
}
