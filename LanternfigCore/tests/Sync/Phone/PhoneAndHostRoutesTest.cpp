// Which connection the phone and the computer reach each other by: a paired
// phone whose connection is cut without a word (it changed network, or
// slept) comes back on a new one while the computer still holds the old one
// open, and is served there at once; a copy of what the computer sent, sent
// again on another connection, does not draw the phone's messages there.
#include <gtest/gtest.h>

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>

#include <algorithm>

#include "PhoneHostRig.h"
#include "Sync/Transport/SyncFraming.h"
#include "testing/CuttableProxy.h"
#include "testing/PythonHttpServer.h"
#include "testing/Servers.h"

using namespace lanternfig;
using namespace lanternfig::testing;

namespace {

// One HTTP/1.0 exchange with 127.0.0.1:`port`: the whole answer, up to the
// server's close (or what came within a minute).
std::string fetchIndex(std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    timeval limit{60, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.0\r\nHost: localhost\r\n\r\n")));
    std::string answer;
    asio::error_code error;
    asio::read(socket, asio::dynamic_buffer(answer), error);
    return answer;
}

// The phone's log from its newest connection on: whether the computer's
// advert came there, and then a snapshot.
bool advertThenSnapshotSince(const std::vector<std::string>& lines, const std::string& readyLine,
                             const std::string& macPrefix) {
    auto newest = std::find(lines.rbegin(), lines.rend(), readyLine);
    if (newest == lines.rend()) return false;
    auto advert = std::find(lines.rbegin(), newest, "received advert from " + macPrefix);
    return advert != newest && std::find(lines.rbegin(), advert, "received state from " + macPrefix) != advert;
}

}  // namespace

TEST(PhoneAndHostRoutes, APhoneCutOffSilentlyIsServedOnItsNewConnectionAtOnce) {
    PythonHttpServer http;
    ASSERT_NE(http.port, 0) << "python3 -m http.server did not start";
    PhoneHostRig rig;
    CuttableProxy proxy({asio::ip::make_address("127.0.0.1"), *rig.bench.macTransport->port()});
    PhoneEnd& phone = rig.addPhone("Ada's phone", PhoneEnd::Reach::address, proxy.port());
    // The pairing proves the phone's connection to the computer.
    ASSERT_TRUE(rig.pair(phone));
    const std::optional<Server> shared = rig.publishShared(phone, http.port);
    ASSERT_TRUE(shared);
    const std::uint64_t sequenceBefore = rig.stateWhen(phone, [](const MacState& s) { return s.snapshot.has_value(); })->snapshot->sequence;

    // The way goes: the phone is told, the computer is not, and holds the
    // old connection open. The phone dials again at once.
    proxy.cut();
    ASSERT_TRUE(eventually([&] { return proxy.connections() == 2; }));

    // The advert and a snapshot come on the new connection at once.
    ASSERT_TRUE(rig.stateWhen(phone, [&](const MacState& s) { return s.snapshot && s.snapshot->sequence > sequenceBefore; }));
    const std::string readyLine = "direct:127.0.0.1:" + std::to_string(proxy.port()) + ": connection ready";
    EXPECT_TRUE(advertThenSnapshotSince(phone.transport->diagnostics(), readyLine, rig.macID().substr(0, 8)));

    // Its stop's result and its tunnel come back by the new connection too.
    auto result = rig.await(phone.client->stopServer(shared->id, rig.macID(), false, 30));
    EXPECT_EQ(result.outcome, RemoteResult::Outcome::terminated);
    const TunnelHandle handle = rig.await(phone.client->openTunnel(shared->id, rig.macID(), 30));
    const std::string answer = fetchIndex(handle.port);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200", 0), 0u) << answer.substr(0, 200);
    // And so does every snapshot after them.
    rig.bench.publish({*shared, makeServer(makeEndpoint(8081), makeProcess(4343, "python3"))}, true);
    EXPECT_TRUE(rig.stateWhen(phone, [](const MacState& s) { return s.snapshot && s.snapshot->servers.size() == 2; }));
    rig.await(phone.client->closeTunnel(handle));
}

TEST(PhoneAndHostRoutes, ACopyOfTheComputersSnapshotOnAnotherConnectionDoesNotDrawThePhonesMessagesThere) {
    PhoneHostRig rig;
    PhoneEnd& phone = rig.addPhone();
    // Everything the phone's transport takes in, besides its client.
    EnvelopeStream seen = phone.transport->subscribe(phone.id());
    ASSERT_TRUE(rig.pair(phone));
    // A snapshot newer than the one before it proves the phone's connection to the computer.
    const Server server = makeServer(makeEndpoint(5173), makeProcess(4242, "node"));
    rig.bench.publish({server}, true);
    ASSERT_TRUE(rig.snapshotListing(phone, server.id));
    // The first snapshot the computer sent it, as anyone on the way could have kept it.
    std::optional<SyncEnvelope> captured;
    while (!captured) {
        auto envelope = rig.bench.loop.run([&]() -> asio::awaitable<std::optional<SyncEnvelope>> {
            co_return co_await seen.next();
        });
        ASSERT_TRUE(envelope);
        if (envelope->kind == SyncEnvelope::Kind::state) captured = std::move(envelope);
    }

    // Someone on the network the phone dials as well speaks as the computer
    // there, with a copy of a snapshot the computer sent.
    asio::io_context io;
    asio::ip::tcp::acceptor impostor(io, {asio::ip::make_address("127.0.0.1"), 0});
    phone.transport->connect("127.0.0.1", impostor.local_endpoint().port());
    asio::ip::tcp::socket dialled = impostor.accept();
    SyncEnvelope copy = *captured;
    copy.id = SyncEnvelope::freshID();
    asio::write(dialled, asio::buffer(SyncFraming::encode(encodeSyncEnvelope(copy)).value()));
    const std::string impostorKey = "direct:127.0.0.1:" + std::to_string(impostor.local_endpoint().port()) + ": ";
    ASSERT_TRUE(eventually([&] {
        const auto lines = phone.transport->diagnostics();
        return std::ranges::any_of(lines, [&](const std::string& line) {
            return line == impostorKey + "the route to " + rig.macID().substr(0, 8) + " stays on its proven connection" ||
                   line == impostorKey + "proven to be " + rig.macID().substr(0, 8);
        });
    }));

    // The phone's stop still goes to the computer, and its result comes back.
    auto result = rig.await(phone.client->stopServer(server.id, rig.macID(), false, 30));
    EXPECT_EQ(result.outcome, RemoteResult::Outcome::terminated);
}
