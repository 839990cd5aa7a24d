// The phone client against the computer's real sync host over loopback TCP:
// pairing, a snapshot, a stop and the computer's revocation, end to end.
#include <gtest/gtest.h>

#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Phone/PhoneSyncClient.h"
#include "testing/Servers.h"
#include "tests/Sync/Host/HostBench.h"

using namespace lanternfig;
using namespace lanternfig::testing;

namespace {

struct PhoneAgainstHost {
    HostBench bench{HostBench::Carrier::loopbackTCP};
    std::shared_ptr<SoftwareSigner> signer = std::make_shared<SoftwareSigner>(SoftwareSigner::generate());
    std::shared_ptr<InMemoryTrustStore> trust = std::make_shared<InMemoryTrustStore>();
    std::shared_ptr<InMemoryPairKeyStore> keys = std::make_shared<InMemoryPairKeyStore>();
    std::shared_ptr<LocalTransport> transport;
    std::shared_ptr<PhoneSyncClient> client;

    PhoneAgainstHost() {
        bench.start();
        const std::string id = DeviceInfo::deriveID(signer->publicKey());
        transport = LocalTransport::make(bench.loop.executor(), id, LocalTransport::Role::phone(), {}, nullptr);
        PhoneSyncClient::Parts parts;
        parts.signer = signer;
        parts.name = "Ada's phone";
        parts.trust = trust;
        parts.keys = keys;
        parts.transport = transport;
        parts.commandLifetime = 30;
        parts.now = bench.clock.function();
        client = PhoneSyncClient::make(bench.loop.executor(), std::move(parts));
        bench.run([&]() -> asio::awaitable<void> { co_await client->start(); });
        transport->start();
        transport->connect("127.0.0.1", *bench.macTransport->port());
    }
    ~PhoneAgainstHost() {
        bench.run([&]() -> asio::awaitable<void> {
            co_await client->closeAllTunnels();
            co_await client->stop();
        });
        transport->stop();
    }

    template <typename T>
    T await(asio::awaitable<T> operation) {
        return bench.loop.run([&]() -> asio::awaitable<T> { co_return co_await std::move(operation); });
    }
    void await(asio::awaitable<void> operation) {
        bench.loop.run([&]() -> asio::awaitable<void> { co_await std::move(operation); });
    }
    std::optional<PairingPhase> phase() { return await(client->pairingPhase()); }
};

}  // namespace

TEST(PhoneAndHost, PairsListsStopsAndIsRevokedOverLoopbackTCP) {
    PhoneAgainstHost rig;
    ASSERT_TRUE(rig.bench.run([&] { return rig.bench.host->openPairing(120); }));
    // The computer answers the hello with its advert.
    std::vector<DiscoveredMac> listed;
    ASSERT_TRUE(eventually([&] {
        listed = rig.await(rig.client->availableMacs());
        return !listed.empty();
    }));
    EXPECT_EQ(listed.front().id, rig.bench.macID());

    rig.await(rig.client->beginPairing(listed.front().id, PairingCrypto::randomBytes(16)));
    ASSERT_TRUE(eventually([&] { auto p = rig.phase(); return p && p->is<PairingPhase::Verify>(); }));
    const std::string code = rig.phase()->as<PairingPhase::Verify>()->code;
    // The phone's person confirms first, then the computer's.
    rig.await(rig.client->confirmPairing(true));
    EXPECT_EQ(rig.phase(), PairingPhase::waitingForPeer(code));
    ASSERT_TRUE(eventually([&] {
        auto p = rig.bench.run([&] { return rig.bench.host->pairingPhase(); });
        return p && p->is<PairingPhase::Verify>() && p->as<PairingPhase::Verify>()->code == code;
    }));
    rig.bench.run([&] { return rig.bench.host->confirmPairing(true); });
    ASSERT_TRUE(eventually([&] { auto p = rig.phase(); return p && p->is<PairingPhase::Paired>(); }));
    // The computer keeps the key once its decision has left, which the phone
    // may have heard before that.
    ASSERT_TRUE(eventually([&] {
        auto p = rig.bench.run([&] { return rig.bench.host->pairingPhase(); });
        return p && p->is<PairingPhase::Paired>();
    }));
    EXPECT_TRUE(std::ranges::equal(rig.keys->key(rig.bench.macID())->view(),
                                   rig.bench.keys->inner.key(rig.client->device().id)->view()));

    // A computer that publishes twice: the phone keeps the later list.
    rig.bench.publish({makeServer(5173, 4242)}, true);
    rig.bench.publish({makeServer(5173, 4242), makeServer(8080, 4343, "python3")}, true);
    std::optional<MacState> state;
    ASSERT_TRUE(eventually([&] {
        auto states = rig.await(rig.client->macs());
        if (states.empty() || !states[0].snapshot) return false;
        state = states[0];
        return state->snapshot->servers.size() == 2;
    }));
    EXPECT_TRUE(state->snapshot->canStopServers);

    // A stop: the host validates the signed command and asks its stopper.
    const std::string serverID = state->snapshot->servers[1].id;
    auto result = rig.await(rig.client->stopServer(serverID, rig.bench.macID(), false, 30));
    EXPECT_EQ(result.outcome, RemoteResult::Outcome::terminated);
    EXPECT_EQ(rig.bench.stopper->callsSoFar(), (std::vector<std::pair<std::string, bool>>{{serverID, false}}));

    // The computer revokes the phone: nothing more is accepted from it.
    rig.bench.run([&] { return rig.bench.host->revoke(rig.client->device().id); });
    ASSERT_TRUE(eventually([&] {
        auto states = rig.await(rig.client->macs());
        return !states.empty() && states[0].revoked;
    }));
    try {
        rig.await(rig.client->stopServer(serverID, rig.bench.macID(), false, 30));
        ADD_FAILURE() << "a stop after revocation";
    } catch (const StopError& error) {
        EXPECT_EQ(error.kind(), StopError::Case::notPaired);
    }
}
