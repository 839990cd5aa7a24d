/*
 * Exercises the end of a pairing from both sides: the phone unpairing a computer, and the computer
 * telling the phone that it has been revoked. Unpairing removes the record and the key, whether or
 * not a notice can be sent. A notice from the computer instead keeps the record, marks it revoked,
 * drops the snapshot and ends open tunnels, until the person unpairs. The helpers build and open
 * the signed, sealed notices and set up tunnels by answering the client's requests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sync/Messages/RevocationNotice.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"
#include "testing/PhoneClientRig.h"

using namespace lanternfig;
using lanternfig::testing::Fault;
using lanternfig::testing::PhoneClientRig;
using lanternfig::testing::ScriptedSigner;
using lanternfig::testing::eventually;
using lanternfig::testing::kindOf;
using lanternfig::testing::within;


namespace {

// With the defaults this is a valid notice naming the rig's phone. `revoked` names another device
// instead, and `fault` spoils the signing or sealing.
SyncEnvelope noticeFromComputer(const PhoneClientRig& rig, std::string revoked = {}, const Fault& fault = {}) {
    return rig.sealed(SyncEnvelope::Kind::revoke, SignedDomain::revocation,
                      toJson(RevocationNotice{rig.mac.id, revoked.empty() ? rig.phoneID : revoked, rig.now()}), fault);
}

// Opening checks the signature against the phone's own public key under the revocation domain, so
// a notice signed for another purpose would not pass.
RevocationNotice noticeFromPhone(PhoneClientRig& rig) {
    auto envelope = rig.fromPhone();
    EXPECT_EQ(envelope.kind, SyncEnvelope::Kind::revoke);
    return rig.opened(envelope).open(SignedDomain::revocation, rig.client->device().publicKey,
                                     revocationNoticeFromJson);
}

// openTunnel finishes only once the computer has replied, and the reply is sent from here. It is
// therefore started without waiting, answered under the id of its own request, and collected last.
TunnelHandle grantedTunnel(PhoneClientRig& rig) {
    auto opening = rig.begin(rig.client->openTunnel("0123456789abcdef", rig.mac.id, 10));
    auto envelope = rig.fromPhone();
    auto request = rig.opened(envelope).open(SignedDomain::tunnelRequest, rig.client->device().publicKey,
                                             tunnelRequestFromJson);
    rig.deliver(rig.sealed(SyncEnvelope::Kind::tunnelReply, SignedDomain::tunnelReply,
                           toJson(TunnelReply{request.id, true, 5173, rig.now() + 1800, std::nullopt})));
    // Throws because ASSERT can't be used in a function that returns a value; a plain get() could
    // block the test for good.
    if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) throw std::runtime_error("no tunnel");
    return opening.get();
}

}  // namespace

TEST(PhoneRevocation, UnpairingTellsTheComputerAndForgetsIt) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    rig.deliver(rig.state(rig.snapshot(1)));
    rig.settle();
    // Empties the events so far, so that the count below covers only what unpairing causes.
    rig.takeEvents();
    rig.await(rig.client->unpair(rig.mac.id));
    // The notice can be sent only while the pair key is there (see the "no pair key" case below),
    // so the client has to seal it before forgetting the key.
    const RevocationNotice notice = noticeFromPhone(rig);
    EXPECT_EQ(notice.from, rig.phoneID);
    EXPECT_EQ(notice.revoked, rig.mac.id);
    EXPECT_EQ(notice.at, rig.now());
    EXPECT_FALSE(rig.trust->device(rig.mac.id));
    EXPECT_FALSE(rig.keys->key(rig.mac.id));
    EXPECT_TRUE(rig.await(rig.client->macs()).empty());
    auto events = rig.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(PhoneClientRig::isStateChanged(events[0]));
    // Still advertising, it can be chosen again.
    rig.deliver(rig.advert(rig.mac.id, "Studio"));
    rig.settle();
    EXPECT_EQ(rig.await(rig.client->availableMacs()).front().id, rig.mac.id);
}

TEST(PhoneRevocation, UnpairingForgetsEvenWhenTheComputerCannotBeTold) {
    struct Case {
        std::string name;
        std::function<void(PhoneClientRig&)> arrange;
    };
    // Two ways for the notice to fail: the signature is refused, or there is no key to seal with.
    // Neither may keep the person from removing the computer.
    const std::vector<Case> cases{
        {"signing cancelled", [](PhoneClientRig& rig) { rig.phoneSigner->mode = ScriptedSigner::Mode::cancel; }},
        {"no pair key", [](PhoneClientRig& rig) { rig.keys->remove(rig.mac.id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneClientRig rig;
        rig.pair();
        rig.start();
        c.arrange(rig);
        rig.await(rig.client->unpair(rig.mac.id));
        EXPECT_TRUE(rig.sentByPhone().empty());
        EXPECT_FALSE(rig.trust->device(rig.mac.id));
        EXPECT_FALSE(rig.keys->key(rig.mac.id));
        auto events = rig.takeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(PhoneClientRig::isStateChanged(events[0]));
    }
}

// The rig is started without pair(), so the client has no record to remove and must neither send a
// notice nor announce a change.
TEST(PhoneRevocation, UnpairingAStrangerDoesNothing) {
    PhoneClientRig rig;
    rig.start();
    rig.await(rig.client->unpair(rig.mac.id));
    EXPECT_TRUE(rig.sentByPhone().empty());
    EXPECT_TRUE(rig.takeEvents().empty());
}

TEST(PhoneRevocation, TheComputersNoticeEndsEverythingButTheRecord) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    rig.deliver(rig.state(rig.snapshot(1)));
    rig.settle();
    const TunnelHandle first = grantedTunnel(rig);
    const TunnelHandle second = grantedTunnel(rig);
    // Clears what pairing, the snapshot and the tunnels announced, so that the loop below counts
    // from the notice.
    rig.takeEvents();

    rig.deliver(noticeFromComputer(rig));
    // Each tunnel ends once, in its own task; the two events come first.
    std::vector<PhoneClientEvent> events;
    while (events.size() < 4) events.push_back(rig.nextEvent());
    EXPECT_EQ(events[0], (PhoneClientEvent{PhoneClientEvent::MacRevokedUs{rig.mac.id}}));
    EXPECT_TRUE(PhoneClientRig::isStateChanged(events[1]));
    std::vector<Uuid> ended;
    for (std::size_t i = 2; i < events.size(); ++i) {
        ASSERT_TRUE(events[i].as<PhoneClientEvent::TunnelEnded>());
        ended.push_back(events[i].as<PhoneClientEvent::TunnelEnded>()->session);
    }
    // The tunnels end in separate tasks, so their order isn't fixed. Sorting both lists compares
    // the sessions whatever the order.
    std::sort(ended.begin(), ended.end());
    std::vector<Uuid> expected{first.session, second.session};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ended, expected);

    auto state = rig.macState();
    ASSERT_TRUE(state);
    // Revocation is a mark beside the trust record, not its removal: the record stays active in
    // the store, and the state shows the computer as revoked rather than as missing its key.
    EXPECT_TRUE(state->revoked);
    EXPECT_FALSE(state->keyMissing);
    EXPECT_FALSE(state->snapshot);
    EXPECT_TRUE(rig.trust->activeDevice(rig.mac.id));
    // Nothing more is accepted from it.
    rig.deliver(rig.state(rig.snapshot(2)));
    rig.settle();
    EXPECT_FALSE(rig.macState()->snapshot);
    for (const auto& listed : rig.await(rig.client->availableMacs())) EXPECT_NE(listed.id, rig.mac.id);

    // Both calls fail as notPaired although the record is still there, so requests must look at
    // the mark as well as at the trust store.
    auto stopping = rig.beginFailing<StopError>(rig.client->stopServer("00112233445566ff", rig.mac.id, false, 10));
    EXPECT_EQ(kindOf(within(stopping)), StopError::Case::notPaired);
    auto opening = rig.beginFailing<TunnelError>(rig.client->openTunnel("0123456789abcdef", rig.mac.id, 10));
    EXPECT_EQ(kindOf(within(opening)), TunnelError::Case::notPaired);

    // A second notice repeats the events.
    rig.takeEvents();
    rig.deliver(noticeFromComputer(rig));
    rig.settle();
    events = rig.takeEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (PhoneClientEvent{PhoneClientEvent::MacRevokedUs{rig.mac.id}}));

    // Unpairing afterwards still tells the computer, and clears the mark.
    rig.await(rig.client->unpair(rig.mac.id));
    std::vector<SyncEnvelope> revokes;
    // The list also holds the two tunnel requests sent earlier, so the notices are picked out by
    // kind.
    for (auto& envelope : rig.sentByPhone()) {
        if (envelope.kind == SyncEnvelope::Kind::revoke) revokes.push_back(envelope);
    }
    ASSERT_EQ(revokes.size(), 1u);
    EXPECT_EQ(rig.opened(revokes[0]).signer, rig.phoneID);
    EXPECT_TRUE(rig.await(rig.client->macs()).empty());
}

TEST(PhoneRevocation, NoticesThatFailACheckAreDropped) {
    // Declared before the cases because one of them keeps a pointer to it.
    ScriptedSigner stranger;
    struct Case {
        std::string name;
        std::string revoked;
        Fault fault;
    };
    // Each case breaks one thing and leaves the rest valid. An empty `revoked` means the rig's own
    // phone, so the last three would count if signer, domain and recipient went unchecked.
    const std::vector<Case> cases{
        {"revokes another phone", std::string(32, 'd'), {}},
        {"signed by another device", "", {.signWith = &stranger}},
        {"wrong domain", "", {.domain = std::string(SignedDomain::snapshot)}},
        {"sealed for another phone", "", {.sealedFor = std::string(32, 'e')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneClientRig rig;
        rig.pair();
        rig.start();
        rig.deliver(noticeFromComputer(rig, c.revoked, c.fault));
        rig.settle();
        EXPECT_EQ(rig.takeEvents().size(), 1u);
        EXPECT_FALSE(rig.macState()->revoked);
    }
}
