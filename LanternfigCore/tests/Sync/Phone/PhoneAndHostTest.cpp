// The phone client against the computer's real sync host over loopback TCP:
// finding the computer, pairing in either order, snapshots, a stop, and the
// end of the pairing from either side.
#include <gtest/gtest.h>

#include "PhoneHostRig.h"
#include "testing/Servers.h"

using namespace lanternfig;
using namespace lanternfig::testing;

TEST(PhoneAndHost, PairsListsStopsAndIsRevokedOverLoopbackTCP) {
    PhoneHostRig rig;
    PhoneEnd& phone = rig.addPhone();
    // The computer answers the hello with its advert.
    auto listed = rig.listed(phone);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->name, "Workbench");

    const std::string code = rig.reachVerify(phone);
    ASSERT_FALSE(code.empty());
    // The phone's person confirms first, then the computer's.
    rig.await(phone.client->confirmPairing(true));
    EXPECT_EQ(rig.phonePhase(phone), PairingPhase::waitingForPeer(code));
    rig.hostConfirms(true);
    ASSERT_TRUE(rig.phoneReaches(phone, PhoneHostRig::isPaired));
    // The computer sends its accept before it stores the key: the phone may be first.
    ASSERT_TRUE(rig.hostReaches(PhoneHostRig::isPaired));
    ASSERT_TRUE(phone.keys->key(rig.macID()));
    EXPECT_EQ(phone.keys->key(rig.macID()), rig.bench.keys->inner.key(phone.id()));

    // A computer that publishes twice: the phone keeps the later list.
    rig.bench.publish({makeServer(5173, 4242)}, true);
    rig.bench.publish({makeServer(5173, 4242), makeServer(8080, 4343, "python3")}, true);
    auto state = rig.stateWhen(phone, [](const MacState& s) { return s.snapshot && s.snapshot->servers.size() == 2; });
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->snapshot->canStopServers);

    // A stop: the host validates the signed command and asks its stopper.
    const std::string serverID = state->snapshot->servers[1].id;
    auto result = rig.await(phone.client->stopServer(serverID, rig.macID(), false, 30));
    EXPECT_EQ(result.outcome, RemoteResult::Outcome::terminated);
    EXPECT_EQ(rig.bench.stopper->callsSoFar(), (std::vector<std::pair<std::string, bool>>{{serverID, false}}));

    // The computer revokes the phone: nothing more is accepted from it.
    rig.bench.run([&] { return rig.bench.host->revoke(phone.id()); });
    ASSERT_TRUE(rig.stateWhen(phone, [](const MacState& s) { return s.revoked; }));
    EXPECT_EQ(rig.failure<StopError>(phone.client->stopServer(serverID, rig.macID(), false, 30)),
              StopError::Case::notPaired);
}

// However the phone learnt the computer's address and whichever side
// confirms first, both end with the same pair key and each other's record,
// and the phone has the computer's snapshot at once.
TEST(PhoneAndHost, PairsInEitherOrderHoweverItFoundTheComputer) {
    struct Case {
        const char* name;
        PhoneEnd::Reach reach;
        bool computerConfirmsFirst;
    };
    const std::vector<Case> cases{
        {"discovered, the computer confirms first", PhoneEnd::Reach::discovery, true},
        {"discovered, the phone confirms first", PhoneEnd::Reach::discovery, false},
        {"by address, the computer confirms first", PhoneEnd::Reach::address, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneHostRig rig;
        const Server server = makeServer(4000, 77, "node");
        rig.bench.publish({server}, true);
        PhoneEnd& phone = rig.addPhone("Ada's phone", c.reach);
        auto listed = rig.listed(phone);
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->name, "Workbench");
        EXPECT_FALSE(listed->readyToPair.value_or(false));  // no window open yet

        const std::string code = rig.reachVerify(phone);
        ASSERT_FALSE(code.empty());
        // The first accept alone pairs nothing on either side.
        auto firstAcceptOnly = [&] {
            if (c.computerConfirmsFirst) {
                EXPECT_EQ(rig.hostPhase(), PairingPhase::waitingForPeer(code));
                EXPECT_TRUE(rig.phonePhase(phone)->is<PairingPhase::Verify>()) << describe(*rig.phonePhase(phone));
            } else {
                EXPECT_EQ(rig.phonePhase(phone), PairingPhase::waitingForPeer(code));
                EXPECT_TRUE(rig.hostPhase()->is<PairingPhase::Verify>()) << describe(*rig.hostPhase());
            }
            EXPECT_FALSE(phone.trust->device(rig.macID()));
            EXPECT_FALSE(rig.bench.trust->device(phone.id()));
        };
        ASSERT_TRUE(rig.confirmBoth(phone, c.computerConfirmsFirst, firstAcceptOnly));

        EXPECT_EQ(rig.phonePhase(phone), PairingPhase::paired(rig.bench.host->device()));
        EXPECT_EQ(rig.hostPhase(), PairingPhase::paired(phone.client->device()));
        ASSERT_TRUE(phone.keys->key(rig.macID()));
        EXPECT_EQ(phone.keys->key(rig.macID()), rig.bench.keys->inner.key(phone.id()));
        EXPECT_EQ(phone.trust->activeDevice(rig.macID())->info, rig.bench.host->device());
        EXPECT_EQ(rig.bench.trust->activeDevice(phone.id())->info, phone.client->device());
        EXPECT_TRUE(rig.snapshotListing(phone, server.id));
        // A paired computer is no longer one to pair with.
        EXPECT_TRUE(rig.await(phone.client->availableMacs()).empty());
    }
}

// The phone unpairs: the computer drops its record, its key and its
// tunnels, and whatever still comes under the old key is not acted on.
TEST(PhoneAndHost, AfterThePhoneUnpairsTheComputerAcceptsNothingMoreFromIt) {
    PhoneHostRig rig;
    PhoneEnd& phone = rig.addPhone();
    ASSERT_TRUE(rig.pair(phone));
    const std::optional<Server> shared = rig.publishShared(phone, 47123);
    ASSERT_TRUE(shared);
    const Server server = *shared;
    rig.await(phone.client->openTunnel(server.id, rig.macID(), 30));
    phone.sleeper.wakeAll();  // the granted request's time-out finds nothing to end
    ASSERT_EQ(rig.bench.run([&] { return rig.bench.host->activeTunnels(); }).size(), 1u);
    const SecretBytes oldKey = *phone.keys->key(rig.macID());

    rig.await(phone.client->unpair(rig.macID()));
    EXPECT_TRUE(rig.await(phone.client->macs()).empty());
    EXPECT_FALSE(phone.keys->key(rig.macID()));
    // The record and the key go one after the other on the computer's strand:
    // seen from here, one may be gone before the other.
    ASSERT_TRUE(eventually([&] { return !rig.bench.trust->activeDevice(phone.id()); }));
    EXPECT_TRUE(eventually([&] { return !rig.bench.keys->inner.key(phone.id()); }));
    EXPECT_TRUE(eventually([&] { return rig.bench.run([&] { return rig.bench.host->activeTunnels(); }).empty(); }));
    // The computer still advertises: the phone may pair with it again.
    EXPECT_TRUE(rig.listed(phone));

    // A phone that kept the record and key asks for a stop and a tunnel.
    phone.trust->add(rig.bench.host->device(), rig.bench.clock.now());
    phone.keys->set(oldKey.view(), rig.macID());
    auto stopping = rig.beginFailing<StopError>(phone.client->stopServer(server.id, rig.macID(), false, 30));
    auto tunnel = rig.beginFailing<TunnelError>(phone.client->openTunnel(server.id, rig.macID(), 30));
    ASSERT_TRUE(eventually([&] { return phone.sleeper.pending().size() == 2; }));  // both sent
    // The host answers a commit from an unpaired device with a refusal; it
    // handles a connection's envelopes in order, so once that refusal is
    // back the stop and the tunnel request were handled.
    rig.await(phone.client->beginPairing(rig.macID(), PairingCrypto::randomBytes(16)));
    ASSERT_TRUE(rig.phoneReaches(phone, PhoneHostRig::isFinal));
    EXPECT_TRUE(rig.phonePhase(phone)->is<PairingPhase::Rejected>());
    EXPECT_TRUE(rig.bench.stopper->callsSoFar().empty());
    EXPECT_TRUE(rig.bench.run([&] { return rig.bench.host->activeTunnels(); }).empty());

    ASSERT_TRUE(PhoneHostRig::timeOut(phone, 2));
    EXPECT_EQ(kindOf(within(stopping)), StopError::Case::noAnswer);
    EXPECT_EQ(kindOf(within(tunnel)), TunnelError::Case::noAnswer);
    EXPECT_EQ(rig.await(phone.client->waitingRequests()), 0u);
    EXPECT_FALSE(rig.bench.trust->activeDevice(phone.id()));
}
