// A tunnel from the phone client through the computer's real sync host and
// its tunnel service to a real HTTP server on the computer's loopback, used
// by an ordinary HTTP client on the phone's end.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>

#include "PhoneHostRig.h"
#include "testing/PythonHttpServer.h"
#include "testing/Servers.h"

using namespace lanternfig;
using namespace lanternfig::testing;

namespace {

// One HTTP/1.0 exchange with 127.0.0.1:`port`: the whole answer, up to the
// server's close (or what came within a minute).
std::string fetch(std::uint16_t port, const std::string& request) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval limit{60, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    asio::write(socket, asio::buffer(request));
    std::string answer;
    asio::error_code error;
    asio::read(socket, asio::dynamic_buffer(answer), error);
    return answer;
}

}  // namespace

TEST(PhoneAndHostTunnel, CarriesHttpToARealServerOnTheComputer) {
    PythonHttpServer http;
    ASSERT_NE(http.port, 0) << "python3 -m http.server did not start";
    PhoneHostRig rig;
    PhoneEnd& phone = rig.addPhone();
    ASSERT_TRUE(rig.pair(phone));
    const std::optional<Server> shared = rig.publishShared(phone, http.port);
    ASSERT_TRUE(shared);
    const Server server = *shared;

    const TunnelHandle handle = rig.await(phone.client->openTunnel(server.id, rig.macID(), 30));
    EXPECT_EQ(handle.macID, rig.macID());
    EXPECT_EQ(handle.serverID, server.id);
    // The server's own port is taken on this one machine: the phone listens elsewhere.
    EXPECT_NE(handle.port, 0);
    EXPECT_NE(handle.port, http.port);
    EXPECT_EQ(handle.expiresAt, rig.bench.clock.now() + MacSyncHost::defaultTunnelLifetime);
    auto active = rig.bench.run([&] { return rig.bench.host->activeTunnels(); });
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0], (TunnelService::SessionInfo{handle.session, phone.id(), server.id, http.port,
                                                      handle.expiresAt}));

    const std::string get = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
    const std::string answer = fetch(handle.port, get);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Directory listing for /"), std::string::npos) << answer.substr(0, 400);
    // A second exchange through the same tunnel.
    EXPECT_EQ(fetch(handle.port, get).rfind("HTTP/1.0 200", 0), 0u);

    // At least: other programs on this machine (port scanners, identifying
    // probes) may connect to the phone's listening port too.
    TunnelStats stats;
    ASSERT_TRUE(eventually([&] {
        auto s = rig.await(phone.client->tunnelStats(handle));
        if (!s) return false;
        stats = *s;
        return s->connections >= 2 && s->bytesToServer >= static_cast<std::int64_t>(2 * get.size());
    })) << "connections " << stats.connections << ", bytes to the server " << stats.bytesToServer;
    EXPECT_GE(stats.bytesFromServer, static_cast<std::int64_t>(answer.size()));

    // Closing on the phone ends the computer's session too.
    rig.await(phone.client->closeTunnel(handle));
    EXPECT_TRUE(eventually([&] { return rig.bench.run([&] { return rig.bench.host->activeTunnels(); }).empty(); }));
    EXPECT_FALSE(rig.await(phone.client->tunnelStats(handle)));
    EXPECT_EQ(rig.await(phone.client->waitingRequests()), 0u);
}
