/*
 * Feeds a phone client adverts, snapshots and revocations from a scripted computer and checks what
 * it keeps: the list of computers to pair with, the last snapshot and times of the paired ones,
 * and the events it raises. Settling works by sending an advert of its own and waiting for the
 * client to handle it, which adds one event and leaves an entry in the advert list. Tests
 * therefore expect one event where nothing else changed, and clear earlier events with takeEvents
 * before they count. Time is rig.seconds, moved by hand, so a wrongly refreshed time shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sync/Messages/RevocationNotice.h"
#include "testing/PhoneClientRig.h"

using namespace lanternfig;
using lanternfig::testing::Fault;
using lanternfig::testing::PhoneClientRig;
using lanternfig::testing::ScriptedSigner;
using lanternfig::testing::eventually;

namespace {

// Drops the entry that settling leaves in the list, known by the name "~settle".
std::vector<DiscoveredMac> listedWithoutSettling(PhoneClientRig& rig) {
    std::vector<DiscoveredMac> kept;
    for (auto& mac : rig.await(rig.client->availableMacs())) {
        if (mac.name != "~settle") kept.push_back(mac);
    }
    return kept;
}

// Gives an id of 32 equal digits, such as thirty-two 4s for '4'. An advert needs no key behind it,
// so a made-up id will do.
std::string macLikeID(char digit) { return std::string(32, digit); }

}  // namespace

TEST(PhoneSyncClient, StartingTwiceHandlesEachEnvelopeOnce) {
    PhoneClientRig rig;
    rig.start();
    rig.start();
    rig.deliver(rig.advert(macLikeID('1'), "Studio"));
    rig.settle();
    // One for the advert, one for the settling advert: a second loop would double both.
    auto events = rig.takeEvents();
    EXPECT_EQ(events.size(), 2u);
}

TEST(PhoneSyncClient, AdvertsFeedTheListOfComputersToPairWith) {
    PhoneClientRig rig;
    rig.start();
    // Paired: one active, one revoked in the trust store, whose name a stranger shares.
    const DeviceInfo paired = DeviceInfo::make("Office", DeviceRole::mac, SoftwareSigner::generate().publicKey());
    const DeviceInfo revoked = DeviceInfo::make("Attic", DeviceRole::mac, SoftwareSigner::generate().publicKey());
    rig.trust->add(paired, rig.now());
    rig.trust->add(revoked, rig.now());
    // Revoking keeps the device in the store, yet it counts as a computer to pair with again and
    // so stays in the list below, unlike the active one.
    rig.trust->revoke(revoked.id, rig.now());

    rig.deliver(rig.advert(paired.id, "Office"));
    rig.deliver(rig.advert(revoked.id, "Attic"));
    rig.deliver(rig.advert(macLikeID('2'), "Office"));          // named like the paired one
    rig.deliver(rig.advert(macLikeID('3'), "b"));
    rig.deliver(rig.advert(macLikeID('4'), "old name"));
    rig.deliver(rig.advert(macLikeID('4'), "B", std::nullopt)); // replaces, without its pairing flag
    rig.deliver(rig.advert(macLikeID('5'), "a", false));
    rig.deliver(rig.plain(SyncEnvelope::Kind::advert, {}, macLikeID('6')));                 // a phone's hello
    rig.deliver(rig.plain(SyncEnvelope::Kind::advert, Bytes{'{', 'x'}, macLikeID('7')));    // not an advert
    rig.settle();

    // Sorted by name in byte order, capitals before small letters: Attic, B, Office, a, b. The
    // last field is true where the name is that of an actively paired computer with another id,
    // here just '2' as Office. For '4' the second advert replaced name and flag together. The
    // paired computer and the senders '6' and '7', whose payloads are no computer's adverts, are
    // missing.
    const std::vector<DiscoveredMac> expected{
        {revoked.id, "Attic", true, false},
        {macLikeID('4'), "B", std::nullopt, false},
        {macLikeID('2'), "Office", true, true},
        {macLikeID('5'), "a", false, false},
        {macLikeID('3'), "b", true, false},
    };
    EXPECT_EQ(listedWithoutSettling(rig), expected);
}

TEST(PhoneSyncClient, SnapshotsAreKeptOnlyWhenNewer) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    rig.deliver(rig.state(rig.snapshot(10, "first")));
    rig.settle();
    const Timestamp firstAt = rig.now();
    // Moves the clock so that a dropped snapshot that still refreshed receivedAt or lastSeen would
    // be seen as 5 too late.
    rig.seconds->store(rig.seconds->load() + 5);
    rig.deliver(rig.state(rig.snapshot(10, "same sequence")));
    rig.deliver(rig.state(rig.snapshot(9, "older")));
    rig.settle();
    auto state = rig.macState();
    ASSERT_TRUE(state && state->snapshot);
    EXPECT_EQ(state->snapshot->macName, "first");
    EXPECT_EQ(state->receivedAt, firstAt);
    EXPECT_EQ(rig.trust->device(rig.mac.id)->lastSeen, firstAt);

    rig.deliver(rig.state(rig.snapshot(11, "newer")));
    rig.settle();
    state = rig.macState();
    EXPECT_EQ(state->snapshot->macName, "newer");
    EXPECT_EQ(state->receivedAt, rig.now());
    EXPECT_FALSE(state->revoked);
    EXPECT_FALSE(state->keyMissing);
}

// A snapshot no newer than the one kept, however well signed (a replay of
// the very envelope included), yields no event and leaves the kept one, its
// time and the computer's last-seen time alone.
TEST(PhoneSyncClient, AStaleSnapshotChangesNothing) {
    struct Case {
        const char* name;
        // Gets the kept envelope so that one case can send the very same one again; the others
        // seal a new one under a good signature, so the sequence is what stops them.
        std::function<SyncEnvelope(PhoneClientRig&, const SyncEnvelope& kept)> stale;
    };
    const std::vector<Case> cases{
        {"the kept envelope again", [](PhoneClientRig&, const SyncEnvelope& kept) { return kept; }},
        {"the same sequence", [](PhoneClientRig& rig, const SyncEnvelope&) { return rig.state(rig.snapshot(10, "same")); }},
        {"an older sequence", [](PhoneClientRig& rig, const SyncEnvelope&) { return rig.state(rig.snapshot(9, "older")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneClientRig rig;
        rig.pair();
        rig.start();
        const SyncEnvelope kept = rig.state(rig.snapshot(10, "kept"));
        rig.deliver(kept);
        rig.settle();
        const Timestamp keptAt = rig.now();
        rig.takeEvents();
        rig.seconds->store(rig.seconds->load() + 5);

        rig.deliver(c.stale(rig, kept));
        rig.settle();
        EXPECT_EQ(rig.takeEvents().size(), 1u);  // the settling advert's
        auto state = rig.macState();
        ASSERT_TRUE(state && state->snapshot);
        EXPECT_EQ(state->snapshot->macName, "kept");
        EXPECT_EQ(state->receivedAt, keptAt);
        EXPECT_EQ(rig.trust->device(rig.mac.id)->lastSeen, keptAt);
    }
}

// Every check a computer's signed message passes, each failed once: the
// snapshot is not kept, the computer is not touched, no event but the
// settling advert's.
TEST(PhoneSyncClient, SignedMessagesThatFailACheckChangeNothing) {
    ScriptedSigner stranger;
    // Shares the stranger's key and is added to the trust store below. The case that signs with it
    // and names its id thus carries a good signature of a known device, and must still be refused
    // in an envelope from rig.mac.
    const DeviceInfo otherMac = DeviceInfo::make("Other", DeviceRole::mac, stranger.publicKey());
    struct Case {
        std::string name;
        Fault fault;
        std::function<void(PhoneClientRig&)> arrange;
        std::function<SyncSnapshot(PhoneClientRig&)> snapshot;
    };
    // Sequence 1 is the first for this computer, so no case can pass merely because the snapshot
    // was stale.
    auto plainSnapshot = [](PhoneClientRig& rig) { return rig.snapshot(1); };
    const std::vector<Case> cases{
        {"wrong domain", {.domain = std::string(SignedDomain::result)}, nullptr, plainSnapshot},
        {"signed by another device", {.signWith = &stranger}, nullptr, plainSnapshot},
        {"signer names another device", {.signWith = &stranger, .signerID = otherMac.id}, nullptr, plainSnapshot},
        {"bad signature", {.flipSignature = true}, nullptr, plainSnapshot},
        {"sealed for another phone", {.sealedFor = std::string(32, 'e')}, nullptr, plainSnapshot},
        {"sealed under another key", {.key = Bytes(32, 0x11)}, nullptr, plainSnapshot},
        {"snapshot of another computer", {}, nullptr,
         [&](PhoneClientRig& rig) {
             auto snap = rig.snapshot(1);
             snap.macID = otherMac.id;
             return snap;
         }},
        {"from a computer not paired", {}, [](PhoneClientRig& rig) { rig.trust->remove(rig.mac.id); }, plainSnapshot},
        {"from a computer revoked here", {},
         [](PhoneClientRig& rig) { rig.trust->revoke(rig.mac.id, rig.now()); }, plainSnapshot},
        {"no pair key", {}, [](PhoneClientRig& rig) { rig.keys->remove(rig.mac.id); }, plainSnapshot},
        {"from a computer that revoked this phone", {},
         [](PhoneClientRig& rig) {
             rig.deliver(rig.sealed(SyncEnvelope::Kind::revoke, SignedDomain::revocation,
                                    toJson(RevocationNotice{rig.mac.id, rig.phoneID, rig.now()})));
             // Brings in the events of the revocation now, so that takeEvents below clears them
             // and they do not count against the snapshot.
             rig.settle();
         },
         plainSnapshot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneClientRig rig;
        rig.pair();
        rig.trust->add(otherMac, rig.now());
        rig.start();
        if (c.arrange) c.arrange(rig);
        rig.takeEvents();
        rig.deliver(rig.state(c.snapshot(rig), c.fault));
        rig.settle();
        auto events = rig.takeEvents();
        EXPECT_EQ(events.size(), 1u);  // the settling advert's
        // Looks at all computers, not just the sender, since a misplaced snapshot or last-seen
        // time could land on otherMac.
        for (const auto& state : rig.await(rig.client->macs())) EXPECT_FALSE(state.snapshot) << state.mac.name;
        for (const auto& device : rig.trust->all()) EXPECT_FALSE(device.lastSeen) << device.info.name;
    }
}

TEST(PhoneSyncClient, AfterStopNothingIsHandledAndTheListsStay) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    rig.deliver(rig.state(rig.snapshot(1)));
    rig.settle();
    rig.await(rig.client->stop());
    // 2 is newer than 1 and would replace it if the client still listened. There is no settling
    // here, as that needs a client that handles adverts.
    rig.deliver(rig.state(rig.snapshot(2)));
    rig.deliver(rig.advert(macLikeID('9'), "Late"));
    auto state = rig.macState();
    ASSERT_TRUE(state && state->snapshot);
    EXPECT_EQ(state->snapshot->sequence, 1u);
    EXPECT_EQ(listedWithoutSettling(rig).size(), 0u);

    rig.start();
    // 3 is newer than both earlier numbers, so the check holds whether or not the envelope sent
    // during the stop is handled after the restart.
    rig.deliver(rig.state(rig.snapshot(3)));
    rig.settle();
    EXPECT_EQ(rig.macState()->snapshot->sequence, 3u);
}

TEST(PhoneSyncClient, MacsShowRevokedAndMissingKeys) {
    PhoneClientRig rig;
    rig.pair();
    const DeviceInfo keyless = DeviceInfo::make("Keyless", DeviceRole::mac, SoftwareSigner::generate().publicKey());
    const DeviceInfo ended = DeviceInfo::make("Ended", DeviceRole::mac, SoftwareSigner::generate().publicKey());
    const DeviceInfo phone = DeviceInfo::make("A phone", DeviceRole::phone, SoftwareSigner::generate().publicKey());
    // The growing times make the order testable: states come in the order the devices were added,
    // not by name, as Keyless stands before Ended.
    rig.trust->add(keyless, rig.now() + 1);
    rig.trust->add(ended, rig.now() + 2);
    rig.trust->revoke(ended.id, rig.now() + 3);
    rig.trust->add(phone, rig.now() + 4);
    auto states = rig.await(rig.client->macs());
    // Three of four: the device with the phone role is left out.
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].mac, rig.mac);
    EXPECT_FALSE(states[0].revoked || states[0].keyMissing);
    EXPECT_EQ(states[1].mac, keyless);
    EXPECT_TRUE(states[1].keyMissing);
    EXPECT_FALSE(states[1].revoked);
    EXPECT_EQ(states[2].mac, ended);
    EXPECT_TRUE(states[2].revoked);
    // No key was stored for this one either, but a revoked computer is not also reported as
    // lacking its key.
    EXPECT_FALSE(states[2].keyMissing);
}
