#include <gtest/gtest.h>

#include "Bus/PrivateBus.h"
#include "Startup/ApplicationBus.h"

using namespace lanternfig;
using namespace lanternfig::testing;

// The first instance keeps the name; a second one is told, and gets it once
// the first has gone.
TEST(SessionBusApplication, OneInstancePerSession) {
    LANTERNFIG_REQUIRE_PRIVATE_BUS();
    ExtraBusConnection firstConnection(QStringLiteral("first-instance"));
    ExtraBusConnection secondConnection(QStringLiteral("second-instance"));
    {
        ApplicationBus first(firstConnection.bus());
        ASSERT_EQ(first.claim(), ApplicationBus::Claim::acquired) << first.error().toStdString();
        ApplicationBus second(secondConnection.bus());
        EXPECT_EQ(second.claim(), ApplicationBus::Claim::heldByAnother);
    }
    ApplicationBus later(secondConnection.bus());
    EXPECT_EQ(later.claim(), ApplicationBus::Claim::acquired);
}
