// Which connection the computer's host reaches a paired phone by: only what
// a copy cannot pass proves a connection to be the phone's, a hello is
// answered on the connection it came by, and hellos cost little whoever sends
// them in the phone's name.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include "HostBench.h"
#include "testing/RawSyncPeer.h"
#include "testing/Servers.h"

using namespace lanternfig;
using namespace lanternfig::testing;
using Kind = SyncEnvelope::Kind;

namespace {

// Lines of the computer's log that say a connection was proven to be the device.
std::size_t proofsOf(HostBench& bench, const std::string& deviceID) {
    std::size_t count = 0;
    for (const auto& line : bench.macTransport->diagnostics()) {
        count += line.find("proven to be " + deviceID.substr(0, 8)) != std::string::npos;
    }
    return count;
}

SyncEnvelope claimedHello(const std::string& deviceID, Timestamp at) {
    return SyncEnvelope{SyncEnvelope::freshID(), Kind::advert, deviceID, std::nullopt, {}, at};
}

// Reads past the computer's adverts and anything else until `count` snapshots came.
bool snapshotsCome(RawSyncPeer& peer, int count) {
    while (count > 0) {
        auto envelope = peer.receive();
        if (!envelope) return false;
        count -= envelope->kind == Kind::state;
    }
    return true;
}

}  // namespace

TEST(MacSyncHostRoutes, ACopyOfThePhonesSealedBodiesOrAClaimOfItsIdNeverTakesItsRoute) {
    // Each kind whose fresh message proves the phone's connection; a copy
    // of it, sent by a stranger who saw it go by, proves nothing.
    for (const Kind kind : {Kind::command, Kind::tunnelOpen, Kind::tunnelData}) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        HostBench bench(HostBench::Carrier::loopbackTCP);
        bench.start();
        auto phone = bench.phone();
        bench.trustPhone(*phone);
        asio::io_context io;
        asio::ip::tcp::acceptor web(io, {asio::ip::make_address("127.0.0.1"), 0});
        web.non_blocking(true);
        const Server server = makeServer(makeEndpoint(web.local_endpoint().port()), makeProcess(4242, "python3"));
        bench.share(server.endpoint.port);
        bench.publish({server});
        phone->snapshot();

        // The phone's own message of that kind, handled before any copy comes.
        if (kind == Kind::command) {
            phone->sendCommand(phone->command(server.id));
            EXPECT_EQ(phone->result().outcome, RemoteResult::Outcome::terminated);
        } else {
            phone->sendTunnelRequest(phone->tunnelRequest(server.id));
            const TunnelReply reply = phone->tunnelReply();
            ASSERT_TRUE(reply.granted);
            if (kind == Kind::tunnelData) {
                phone->sendFrame(TunnelFrame{*Uuid::parse(reply.session), 1, 0, TunnelFrame::Op::open, {}});
                // Its stream reached the server: the frame was taken.
                ASSERT_TRUE(eventually([&] {
                    asio::error_code error;
                    web.accept(error);
                    return !error;
                }));
            }
        }
        const SyncEnvelope original = phone->sent.back();
        ASSERT_EQ(original.kind, kind);
        ASSERT_EQ(proofsOf(bench, phone->id()), 1u);

        // A stranger claims the phone's id on a connection of its own and
        // sends the body again, under a new id and under the same one.
        RawSyncPeer stranger(io, {asio::ip::make_address("127.0.0.1"), *bench.macTransport->port()}, "127.0.0.9");
        bench.clock.advance(MacSyncHost::helloAnswerInterval);  // past the phone's own hello
        stranger.send(claimedHello(phone->id(), bench.clock.now()));
        ASSERT_TRUE(snapshotsCome(stranger, 1));  // answered where it came, as the phone's own would be
        SyncEnvelope copy = original;
        copy.id = SyncEnvelope::freshID();
        stranger.send(copy);
        stranger.send(original);
        // Its hello a while later is answered where it came: by then the copies were handled.
        bench.clock.advance(MacSyncHost::helloAnswerInterval);
        stranger.send(claimedHello(phone->id(), bench.clock.now()));
        ASSERT_TRUE(snapshotsCome(stranger, 1));

        EXPECT_EQ(proofsOf(bench, phone->id()), 1u) << "a copy proved the stranger's connection";
        bench.publish({server});
        phone->snapshot();  // still reached by its own connection
    }
}

TEST(MacSyncHostRoutes, AThousandHellosInTenSecondsCostAboutTenSnapshots) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    auto witness = bench.phone("Witness");
    bench.trustPhone(*witness);
    for (int i = 0; i < 1000; ++i) {
        phone->hello();
        bench.clock.advance(0.01);
    }
    // The witness's first hello is answered once everything before it was handled.
    witness->hello();
    witness->snapshot();
    phone->snapshot();  // the first hello was answered
    const std::size_t answered = sentTo(bench, phone->id(), Kind::state);
    // One a second over the ten seconds the clock moved, whenever the host read it.
    EXPECT_LE(answered, 11u);
}
