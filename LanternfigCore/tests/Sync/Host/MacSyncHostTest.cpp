// The computer's sync host against scripted phones: start and dispatch,
// snapshots and adverts, pair keys read once, revocation both ways.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gtest/gtest.h>

#include "HostBench.h"
#include "Sync/Messages/MacAdvert.h"
#include "testing/Servers.h"

using namespace lanternfig;
using namespace lanternfig::testing;
using Kind = SyncEnvelope::Kind;

namespace {

std::vector<MacAdvert> advertsSent(HostBench& bench) {
    std::vector<MacAdvert> adverts;
    for (const auto& envelope : bench.hub->log()) {
        if (envelope.from == bench.macID() && envelope.kind == Kind::advert) {
            EXPECT_FALSE(envelope.to.has_value());
            adverts.push_back(decodeMacAdvert(textOfBytes(envelope.body)));
        }
    }
    return adverts;
}

}  // namespace

TEST(MacSyncHostStart, StartsOnceWithOneAdvertAndAnswersOnlyAPairedPhonesHello) {
    HostBench bench;
    bench.start();
    bench.start();
    auto adverts = advertsSent(bench);
    ASSERT_EQ(adverts.size(), 1u);
    EXPECT_EQ(adverts[0], (MacAdvert{"Workbench", false}));

    auto paired = bench.phone("Ada's phone");
    bench.trustPhone(*paired);
    auto stranger = bench.phone("Stranger");
    auto revoked = bench.phone("Revoked");
    bench.trustPhone(*revoked);
    bench.trust->revoke(revoked->id(), bench.clock.now());
    auto inconsistent = bench.phone("Inconsistent");
    DeviceInfo wrongID = inconsistent->info();
    wrongID.id[0] = wrongID.id[0] == 'a' ? 'b' : 'a';
    bench.trust->add(wrongID, bench.clock.now());
    auto otherMac = bench.phone("Another computer");
    DeviceInfo asMac = otherMac->info();
    asMac.role = DeviceRole::mac;
    asMac.id = DeviceInfo::deriveID(asMac.publicKey);
    bench.trust->add(asMac, bench.clock.now());
    bench.keys->inner.set(PairingCrypto::randomBytes(32), asMac.id);

    for (auto* phone : {stranger.get(), revoked.get(), inconsistent.get(), otherMac.get()}) phone->hello();
    // An advert with a body is another computer's, whoever sends it; the
    // kinds the computer only ever sends cause nothing.
    paired->sendPlain(Kind::advert, PairingWire::encode(PairingWire::Decision{"x", true, {}}), std::nullopt);
    for (Kind kind : {Kind::pairOffer, Kind::state, Kind::result, Kind::tunnelReply}) {
        paired->sendPlain(kind, {1, 2, 3}, bench.macID());
    }
    hostHandledEverythingBefore(*paired);
    EXPECT_EQ(paired->skippedOf(Kind::state), 0u);

    std::size_t sentToOthers = 0;
    for (const auto& envelope : bench.hub->log()) {
        sentToOthers += envelope.from == bench.macID() && envelope.to && *envelope.to != paired->id();
    }
    EXPECT_EQ(sentToOthers, 0u);
    EXPECT_EQ(sentTo(bench, paired->id(), Kind::state), 1u);
}

TEST(MacSyncHostStart, AHostThatIsGoneDropsWhatStillArrives) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    std::weak_ptr<MacSyncHost> weak = bench.host;
    bench.events.reset();
    bench.host.reset();
    EXPECT_TRUE(eventually([&] { return weak.expired(); }));
    phone->hello();
    phone->sendCommand(phone->command("00112233aabbccdd"));
    bench.run([]() -> asio::awaitable<void> { co_return; });
    EXPECT_EQ(sentTo(bench, phone->id(), Kind::state), 0u);
}

// The application starts the host and, when it quits at once, stops it
// before the start has reached the strand. The stop still wins: no receive
// loop is left waiting on an executor whose owner has let it go (the hub
// would resume it there later). A start asked for after the stop starts.
TEST(MacSyncHostStart, AStopAskedForAfterAStartWinsEvenWhenItRunsFirst) {
    asio::io_context io;  // outlives the bench's hub, which may still hold a waiter
    HostBench bench;
    MacSyncHost::Parts parts;
    parts.signer = bench.macSigner;
    parts.name = "Workbench";
    parts.trust = bench.trust;
    parts.keys = bench.keys;
    parts.transport = bench.hub->endpoint(bench.macID());
    parts.stopper = bench.stopper;
    parts.now = bench.clock.function();
    auto host = MacSyncHost::make(io.get_executor(), std::move(parts));
    // Everything ready on the context, run here: the context stops once
    // nothing is left that could still run on it.
    auto drain = [&] {
        while (io.poll() > 0) {
        }
        return io.stopped();
    };

    asio::co_spawn(io, host->start(), asio::detached);
    host->stop();
    EXPECT_TRUE(drain()) << "a receive loop still waits";
    EXPECT_TRUE(advertsSent(bench).empty());

    io.restart();
    asio::co_spawn(io, host->start(), asio::detached);
    EXPECT_FALSE(drain()) << "the receive loop waits for envelopes";
    EXPECT_EQ(advertsSent(bench).size(), 1u);
    // Stopped and let go, as the application quits: its tunnel service goes too.
    host->stop();
    host.reset();
    EXPECT_TRUE(drain()) << "something of the host still waits";
}

TEST(MacSyncHostSnapshots, EveryActivePhoneGetsOneSignedSnapshotOfTheListedServers) {
    HostBench bench;
    bench.start();
    auto ada = bench.phone("Ada's phone");
    auto bob = bench.phone("Bob's phone");
    auto gone = bench.phone("Revoked phone");
    auto keyless = bench.phone("Keyless phone");
    for (auto* phone : {ada.get(), keyless.get(), bob.get(), gone.get()}) bench.trustPhone(*phone);
    bench.trust->revoke(gone->id(), bench.clock.now());
    bench.keys->inner.remove(keyless->id());

    Server sharedLoopback = makeServer(makeEndpoint(3000), makeProcess(41, "node"));
    sharedLoopback.provider = makeProvider("Vite");
    Server sharedOnNetwork = makeServer(makeEndpoint(3001, Scheme::http, {"0.0.0.0"}), makeProcess(42, "python3"));
    Server unshared = makeServer(3002, 43, "ruby");
    Server disappeared = makeServer(makeEndpoint(3003), makeProcess(44), ServerState::disappeared);
    bench.share(3000);
    bench.share(3001);
    bench.publish({sharedLoopback, sharedOnNetwork, unshared, disappeared}, true);

    SyncSnapshot forAda = ada->snapshot();
    SyncSnapshot forBob = bob->snapshot();
    EXPECT_EQ(forAda, forBob);  // one snapshot, sealed for each
    EXPECT_EQ(forAda.macID, bench.macID());
    EXPECT_EQ(forAda.macName, "Workbench");
    EXPECT_EQ(forAda.hostName, "workbench.local");
    EXPECT_TRUE(forAda.canStopServers);
    ASSERT_EQ(forAda.servers.size(), 3u);
    EXPECT_EQ(forAda.servers[0].id, sharedLoopback.id);
    EXPECT_EQ(forAda.servers[0].providerName, "Vite");
    EXPECT_EQ(forAda.servers[0].shared, true);
    EXPECT_EQ(forAda.servers[1].shared, false);  // shared, but listens on the network
    EXPECT_EQ(forAda.servers[2].shared, false);
    EXPECT_EQ(sentTo(bench, gone->id(), Kind::state), 0u);
    EXPECT_EQ(sentTo(bench, keyless->id(), Kind::state), 0u);

    // The revoked phone is still listed for the application.
    auto phones = bench.run([&]() { return bench.host->pairedPhones(); });
    EXPECT_EQ(phones.size(), 4u);

    // A server that disappeared stays listed for stop commands.
    bench.stopper->answers.push_back({RemoteResult::Outcome::terminated, "Stopped."});
    ada->sendCommand(ada->command(disappeared.id));
    EXPECT_EQ(ada->result().outcome, RemoteResult::Outcome::terminated);
}

TEST(MacSyncHostSnapshots, SequenceNumbersAlwaysRiseWhateverTheClockDoes) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    const std::uint64_t clockMilliseconds = static_cast<std::uint64_t>(bench.clock.now().millisecondsSince1970());

    bench.publish({});
    const auto first = phone->snapshot().sequence;
    EXPECT_EQ(first, clockMilliseconds);
    bench.publish({});  // the same millisecond
    EXPECT_EQ(phone->snapshot().sequence, first + 1);
    bench.clock.advance(-3600);  // a clock set back an hour
    bench.publish({});
    EXPECT_EQ(phone->snapshot().sequence, first + 2);
    bench.clock.advance(7200);
    bench.publish({});
    EXPECT_EQ(phone->snapshot().sequence, clockMilliseconds + 3600 * 1000);
}

TEST(MacSyncHostKeys, APairKeyIsReadOnceAndForgottenWithItsDevice) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    for (int i = 0; i < 5; ++i) {
        bench.clock.advance(MacSyncHost::helloAnswerInterval);
        phone->hello();
        phone->snapshot();
    }
    EXPECT_EQ(bench.keys->lookups.load(), 1);
    EXPECT_EQ(bench.run([&] { return bench.host->cachedPairKeys(); }), 1u);

    // Made-up senders never reach the keyring.
    auto stranger = bench.phone("Stranger");
    stranger->adopt(bench.host->device(), PairingCrypto::randomBytes(32));
    for (int i = 0; i < 5; ++i) stranger->sendCommand(stranger->command("00112233aabbccdd"));
    hostHandledEverythingBefore(*phone);
    EXPECT_EQ(bench.keys->lookups.load(), 1);

    bench.run([&] { return bench.host->forget(phone->id()); });
    EXPECT_EQ(bench.run([&] { return bench.host->cachedPairKeys(); }), 0u);
    EXPECT_FALSE(bench.keys->inner.key(phone->id()));
    EXPECT_FALSE(bench.trust->device(phone->id()));
    EXPECT_EQ(bench.nextEvent(), (MacHostEvent{MacHostEvent::DevicesChanged{}}));
}

TEST(MacSyncHostRevocation, ThePhonesRevocationRemovesItAndItsKey) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    auto witness = bench.phone("Witness");
    bench.trustPhone(*phone);
    bench.trustPhone(*witness);
    phone->hello();
    phone->snapshot();

    // Notices that must change nothing: one revoking someone else, one
    // signed by another paired device than the one that sealed it.
    phone->sendRevocation(witness->id());
    phone->sendSigned(Kind::revoke, RevocationNotice{witness->id(), bench.macID(), bench.clock.now()},
                      SignedDomain::revocation, &witness->signer(), witness->id());
    hostHandledEverythingBefore(*witness);
    EXPECT_TRUE(bench.trust->activeDevice(phone->id()));
    EXPECT_EQ(bench.bufferedEvents(), 0u);

    phone->sendRevocation(bench.macID());
    EXPECT_EQ(bench.nextEvent(), (MacHostEvent{MacHostEvent::DevicesChanged{}}));
    auto record = bench.trust->device(phone->id());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->revokedAt.has_value());
    EXPECT_FALSE(bench.keys->inner.key(phone->id()));
    EXPECT_EQ(bench.run([&] { return bench.host->cachedPairKeys(); }), 1u);  // the witness's

    // From now on it is a stranger: its hello and a second notice do nothing.
    phone->hello();
    phone->sendRevocation(bench.macID());
    hostHandledEverythingBefore(*witness);
    EXPECT_EQ(sentTo(bench, phone->id(), Kind::state), 1u);
    EXPECT_EQ(bench.bufferedEvents(), 0u);
}

TEST(MacSyncHostRevocation, TheComputersRevocationTellsThePhoneOnce) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    bench.run([&] { return bench.host->revoke(phone->id()); });

    RevocationNotice notice = phone->openFromMac(phone->receive(Kind::revoke), SignedDomain::revocation,
                                                 revocationNoticeFromJson);
    EXPECT_EQ(notice.from, bench.macID());
    EXPECT_EQ(notice.revoked, phone->id());
    EXPECT_EQ(bench.nextEvent(), (MacHostEvent{MacHostEvent::DevicesChanged{}}));
    EXPECT_TRUE(bench.trust->device(phone->id())->revokedAt.has_value());
    EXPECT_FALSE(bench.keys->inner.key(phone->id()));

    // Again: nothing is sent and nothing is reported.
    bench.run([&] { return bench.host->revoke(phone->id()); });
    bench.publish({});
    EXPECT_EQ(sentTo(bench, phone->id(), Kind::revoke), 1u);
    EXPECT_EQ(sentTo(bench, phone->id(), Kind::state), 0u);
    EXPECT_EQ(bench.bufferedEvents(), 0u);
}
