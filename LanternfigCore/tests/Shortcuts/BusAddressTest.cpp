// Where a session bus address says the bus listens, for the relay's own
// connection to it.
#include <gtest/gtest.h>

#include "Shortcuts/BusAddress.h"

namespace lanternfig {
namespace {

// With the bus's guid where the entry gives one, before or after the socket,
// and never one of another entry.
TEST(BusAddress, TheFirstLocalSocketIsFoundAndUnescaped) {
    struct Case {
        const char* address;
        std::optional<BusAddress::Socket> socket;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", BusAddress::Socket{"/run/user/1000/bus", false, ""}},
        {"unix:path=/tmp/bus,guid=0123456789abcdef0123456789abcdef",
         BusAddress::Socket{"/tmp/bus", false, "0123456789abcdef0123456789abcdef"}},
        {"unix:guid=0123,abstract=/tmp/dbus-Ab%2c12", BusAddress::Socket{"/tmp/dbus-Ab,12", true, "0123"}},
        {"unix:path=/home/ann/my%20bus", BusAddress::Socket{"/home/ann/my bus", false, ""}},
        {"tcp:host=localhost,port=1234;unix:path=/run/bus", BusAddress::Socket{"/run/bus", false, ""}},
        {"tcp:host=localhost,guid=aa;unix:path=/run/bus", BusAddress::Socket{"/run/bus", false, ""}},
        {"unix:path=/run/bus,guid=", std::nullopt},
        {"tcp:host=localhost,port=1234", std::nullopt},
        {"autolaunch:", std::nullopt},
        {"unix:path=", std::nullopt},
        {"unix:path=/tmp/%4", std::nullopt},
        {"unix:path=/tmp/%zz", std::nullopt},
        {"unix:path", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto socket = BusAddress::localSocket(c.address);
        ASSERT_EQ(socket.has_value(), c.socket.has_value());
        if (!socket) continue;
        EXPECT_EQ(socket->name, c.socket->name);
        EXPECT_EQ(socket->abstract, c.socket->abstract);
        EXPECT_EQ(socket->guid, c.socket->guid);
    }
}

}  // namespace
}  // namespace lanternfig
