/*
 * Plays the computer's half of pairing by hand, message by message, against the phone client in a
 * rig. ComputerSide holds what one attempt needs, so order counts: begin captures the phone's
 * commit, whose session id goes into later offers and decisions, and offerAndReveal captures the
 * reveal from which the code and the key are worked out. The tests then compare the phase the
 * client reports, the envelopes it sent and the contents of its trust and key stores. Each attempt
 * should end in one outcome, and late, repeated or altered messages should leave that outcome
 * alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Pairing/PairingWire.h"
#include "testing/PhoneClientRig.h"

using namespace lanternfig;
using lanternfig::testing::PhoneClientRig;
using lanternfig::testing::ScriptedSigner;
using lanternfig::testing::eventually;

namespace {

// The computer's half of one attempt, scripted.
struct ComputerSide {
    // The order of the fields matters, because OnlyTheFirstValidOfferCounts fills the first four
    // by position. The rig is held by reference and must outlive this struct.
    PhoneClientRig& rig;
    AgreementKey agree = AgreementKey::generate();
    Bytes nonce = PairingCrypto::randomBytes(16);
    // Filled by begin. Its session id is what ties offers and decisions to the attempt, so
    // changing it here changes both messages.
    PairingWire::Commit commit;
    PairingWire::Reveal reveal;

    // The phone begins; its commit arrives.
    void begin() {
        rig.await(rig.client->beginPairing(rig.mac.id, PairingCrypto::randomBytes(16)));
        auto envelope = rig.fromPhone();
        // A failed ASSERT returns from this method only. The calling test goes on, with the commit
        // left as it was.
        ASSERT_EQ(envelope.kind, SyncEnvelope::Kind::pairCommit);
        ASSERT_EQ(envelope.to, rig.mac.id);
        commit = PairingWire::decodeCommit(envelope.body);
    }
    PairingWire::Offer offer() const { return {commit.session, rig.mac, nonce, agree.publicKey()}; }
    // An empty `from` stands for the rig's own computer. Another value changes the envelope's
    // sender but not the identity inside the offer, so the two can be made to disagree.
    void sendOffer(const PairingWire::Offer& offer, std::string from = {}) {
        rig.deliver(rig.plain(SyncEnvelope::Kind::pairOffer, PairingWire::encode(offer), from.empty() ? rig.mac.id : from));
    }
    // Offers, takes the reveal, checks it against the commitment; the code both show.
    std::string offerAndReveal() {
        sendOffer(offer());
        auto envelope = rig.fromPhone();
        // ASSERT needs a function returning void, so these checks are EXPECTs: a wrong envelope is
        // recorded as a failure and decoding is still tried.
        EXPECT_EQ(envelope.kind, SyncEnvelope::Kind::pairReveal);
        reveal = PairingWire::decodeReveal(envelope.body);
        EXPECT_TRUE(PairingCrypto::matchesCommitment(commit.commitment, reveal.phone, reveal.agreementKey, reveal.nonce));
        // The code covers both identities, both agreement keys and both nonces, the computer's
        // before the phone's in each pair. When the phone shows the same code, both ends used the
        // same six values.
        return PairingCrypto::code(rig.mac, reveal.phone, agree.publicKey(), reveal.agreementKey, nonce, reveal.nonce);
    }
    // Works out the pair key from the computer's end, combining its own agreement key with the one
    // the phone revealed. Call it only after offerAndReveal has filled `reveal`.
    SecretBytes key() const {
        return *PairingCrypto::deriveKey(agree, reveal.agreementKey, rig.mac, reveal.phone, agree.publicKey(),
                                         reveal.agreementKey, nonce, reveal.nonce);
    }
    void decide(bool accepted, std::string reason = {}) {
        rig.deliver(rig.plain(SyncEnvelope::Kind::pairDecision,
                              PairingWire::encode(PairingWire::Decision{commit.session, accepted, reason}), rig.mac.id));
    }
};

// For checks where the right outcome may be no change at all. Polling for a phase that already
// holds would succeed at once, perhaps before the client had handled the message just delivered.
std::optional<PairingPhase> phaseOnceSettled(PhoneClientRig& rig) {
    rig.settle();
    return rig.await(rig.client->pairingPhase());
}

// Returns false when the phase doesn't come in time, so callers wrap it in ASSERT_TRUE and stop
// there.
bool waitForPhase(PhoneClientRig& rig, const PairingPhase& phase) {
    return eventually([&] { return rig.await(rig.client->pairingPhase()) == phase; });
}

// Keeps the phases in the order they were announced and drops other kinds of event, so a test can
// compare the exact sequence.
std::vector<PairingPhase> phasesIn(const std::vector<PhoneClientEvent>& events) {
    std::vector<PairingPhase> phases;
    for (const auto& event : events) {
        if (auto changed = event.as<PhoneClientEvent::PairingChanged>()) phases.push_back(changed->phase);
    }
    return phases;
}

}  // namespace

TEST(PhonePairing, ComputerAcceptsFirstThenThePerson) {
    PhoneClientRig rig;
    rig.start();
    ComputerSide computer{rig};
    computer.begin();
    const std::string code = computer.offerAndReveal();
    ASSERT_TRUE(waitForPhase(rig, PairingPhase::verify(code, "Studio")));
    computer.decide(true);
    EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::verify(code, "Studio"));  // only marked

    rig.await(rig.client->confirmPairing(true));
    auto decision = PairingWire::decodeDecision(rig.fromPhone().body);
    EXPECT_EQ(decision, (PairingWire::Decision{computer.commit.session, true, ""}));
    // The computer's acceptance is already held, so the person's yes completes the pairing within
    // confirmPairing itself and the phase can be read without settling.
    EXPECT_EQ(rig.await(rig.client->pairingPhase()), PairingPhase::paired(rig.mac));
    // The size is checked apart from the comparison below, which two empty keys would also pass.
    EXPECT_EQ(rig.keys->key(rig.mac.id)->view().size(), 32u);
    EXPECT_TRUE(std::ranges::equal(rig.keys->key(rig.mac.id)->view(), computer.key().view()));
    EXPECT_TRUE(rig.trust->activeDevice(rig.mac.id));
    // No waitingForPeer appears between verify and paired, since there was nobody left to wait
    // for.
    EXPECT_EQ(phasesIn(rig.takeEvents()),
              (std::vector<PairingPhase>{PairingPhase::waiting(), PairingPhase::verify(code, "Studio"),
                                         PairingPhase::paired(rig.mac)}));
}

// The reverse order: the person's yes alone brings the phone to waitingForPeer, which still
// carries the code, and stores no record of the computer until its acceptance arrives.
TEST(PhonePairing, PersonAcceptsFirstThenTheComputer) {
    PhoneClientRig rig;
    rig.start();
    ComputerSide computer{rig};
    computer.begin();
    const std::string code = computer.offerAndReveal();
    ASSERT_TRUE(waitForPhase(rig, PairingPhase::verify(code, "Studio")));
    rig.await(rig.client->confirmPairing(true));
    EXPECT_EQ(rig.await(rig.client->pairingPhase()), PairingPhase::waitingForPeer(code));
    EXPECT_FALSE(rig.trust->device(rig.mac.id));

    computer.decide(true);
    EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::paired(rig.mac));
    EXPECT_TRUE(std::ranges::equal(rig.keys->key(rig.mac.id)->view(), computer.key().view()));
    auto events = rig.takeEvents();
    EXPECT_EQ(phasesIn(events).back(), PairingPhase::paired(rig.mac));
}

// The computer may write the phone's session id in lower case in its offer
// and its decision: the same attempt all the same.
TEST(PhonePairing, TheSessionIdMatchesInEitherCase) {
    PhoneClientRig rig;
    rig.start();
    ComputerSide computer{rig};
    computer.begin();
    // Done after begin, so that the offer and the decision both carry the lower-case id while the
    // client keeps its own spelling. The cast to unsigned char is needed because std::tolower is
    // undefined for negative char values.
    for (auto& c : computer.commit.session) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string code = computer.offerAndReveal();
    ASSERT_TRUE(waitForPhase(rig, PairingPhase::verify(code, "Studio")));
    computer.decide(true);
    rig.await(rig.client->confirmPairing(true));
    EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::paired(rig.mac));
    EXPECT_TRUE(std::ranges::equal(rig.keys->key(rig.mac.id)->view(), computer.key().view()));
}

TEST(PhonePairing, RefusalsEndTheAttemptWithTheirSentence) {
    struct Case {
        std::string reason;
        // Whether the refusal comes once the phone has an offer and shows a code, or straight
        // after its commit.
        bool afterOffer;
        std::string message;
    };
    // "closed" and "busy" have sentences of their own. An empty reason and an unknown one both
    // come out as the codes not matching, so the computer's raw text is not shown.
    const std::vector<Case> cases{
        {"closed", false, "Open Lanternfig on the computer, go to Settings → Phone → Add phone, then try again."},
        {"busy", false, "The computer is already pairing with another device. Try again in a moment."},
        {"", true, "The computer says the codes don't match."},
        {"anything", true, "The computer says the codes don't match."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        PhoneClientRig rig;
        rig.start();
        ComputerSide computer{rig};
        computer.begin();
        // Called for its effect, which is to move the attempt on to the reveal; the code it
        // returns isn't needed.
        if (c.afterOffer) computer.offerAndReveal();
        computer.decide(false, c.reason);
        EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::rejected(c.message));
        EXPECT_TRUE(rig.trust->all().empty());
        EXPECT_FALSE(rig.keys->key(rig.mac.id));
        // The attempt is over: a late acceptance changes nothing.
        computer.decide(true);
        EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::rejected(c.message));
    }
}

// One no is enough: the computer has already accepted, yet the person's refusal ends the attempt,
// is sent to the computer and leaves both stores empty.
TEST(PhonePairing, ThePersonSaysTheCodesDiffer) {
    PhoneClientRig rig;
    rig.start();
    ComputerSide computer{rig};
    computer.begin();
    const std::string code = computer.offerAndReveal();
    ASSERT_TRUE(waitForPhase(rig, PairingPhase::verify(code, "Studio")));
    computer.decide(true);
    rig.await(rig.client->confirmPairing(false));
    EXPECT_EQ(PairingWire::decodeDecision(rig.fromPhone().body).accepted, false);
    EXPECT_EQ(rig.await(rig.client->pairingPhase()), PairingPhase::rejected("You said the codes don't match."));
    EXPECT_TRUE(rig.trust->all().empty());
    EXPECT_FALSE(rig.keys->key(rig.mac.id));
}

TEST(PhonePairing, OffersThatFailACheckAreIgnored) {
    // A complete, self-consistent identity, so the cases using it can fail only because it isn't
    // the computer the phone chose.
    const SoftwareSigner other = SoftwareSigner::generate();
    const DeviceInfo otherMac = DeviceInfo::make("Other", DeviceRole::mac, other.publicKey());
    struct Case {
        std::string name;
        // Alters the offer or its sender in place, one thing per case, so that each check is tried
        // on its own.
        std::function<void(PairingWire::Offer&, std::string& from)> spoil;
    };
    // The nonce cases sit one byte either side of the 16 expected. The flipped bit leaves a public
    // key that no longer fits the id derived from it. The bad agreement key has the length and
    // first byte of an uncompressed point, so checking its form alone would let it through.
    const std::vector<Case> cases{
        {"from another computer", [&](auto&, std::string& from) { from = otherMac.id; }},
        {"another session", [](auto& offer, auto&) { offer.session = "9E2B3F10-0000-4000-8000-000000000001"; }},
        {"inconsistent identity", [](auto& offer, auto&) { offer.mac.publicKey[10] ^= 1; }},
        {"a phone's identity", [](auto& offer, auto&) { offer.mac.role = DeviceRole::phone; }},
        {"another computer's identity", [&](auto& offer, auto&) { offer.mac = otherMac; }},
        {"15-byte nonce", [](auto& offer, auto&) { offer.nonce.resize(15); }},
        {"17-byte nonce", [](auto& offer, auto&) { offer.nonce.resize(17); }},
        {"agreement key off the curve", [](auto& offer, auto&) { offer.agreementKey = Bytes(65, 0x04); }},
        {"not an offer", [](auto& offer, auto&) { offer.session.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneClientRig rig;
        rig.start();
        ComputerSide computer{rig};
        computer.begin();
        auto offer = computer.offer();
        std::string from = rig.mac.id;
        c.spoil(offer, from);
        computer.sendOffer(offer, from);
        EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::waiting());
        // sentByPhone still counts envelopes that fromPhone has already handed out. An accepted
        // offer would have added a reveal and made this 2.
        EXPECT_EQ(rig.sentByPhone().size(), 1u);  // the commit only
        // The attempt still takes the right offer.
        EXPECT_FALSE(computer.offerAndReveal().empty());
    }
}

TEST(PhonePairing, OnlyTheFirstValidOfferCounts) {
    PhoneClientRig rig;
    rig.start();
    ComputerSide computer{rig};
    computer.begin();
    const std::string code = computer.offerAndReveal();
    ASSERT_TRUE(waitForPhase(rig, PairingPhase::verify(code, "Studio")));
    // Takes over the first side's commit, and with it the session, but has a new agreement key and
    // nonce. The offer is valid in itself, and accepting it would change the code on the screen.
    ComputerSide second{rig, AgreementKey::generate(), PairingCrypto::randomBytes(16), computer.commit};
    second.sendOffer(second.offer());
    EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::verify(code, "Studio"));
    EXPECT_EQ(rig.sentByPhone().size(), 2u);  // commit and one reveal
}

TEST(PhonePairing, BeginningAgainLeavesTheOldAttemptBehind) {
    PhoneClientRig rig;
    rig.start();
    ComputerSide first{rig};
    first.begin();
    ComputerSide second{rig};
    second.begin();
    // Both messages carry the first attempt's session id, which the second begin has replaced.
    // Were the refusal matched by sender alone, it would end the new attempt.
    first.sendOffer(first.offer());
    first.decide(false, "busy");
    EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::waiting());
    EXPECT_FALSE(second.offerAndReveal().empty());
}

TEST(PhonePairing, ConfirmingBeforeAnOfferAndCancellingAfterTheEndDoNothing) {
    PhoneClientRig rig;
    rig.start();
    // With no attempt begun, cancelling must not invent an outcome, so there is still no phase at
    // all.
    rig.await(rig.client->cancelPairing());
    EXPECT_FALSE(rig.await(rig.client->pairingPhase()));
    ComputerSide computer{rig};
    computer.begin();
    rig.await(rig.client->confirmPairing(true));
    EXPECT_EQ(rig.sentByPhone().size(), 1u);
    EXPECT_EQ(rig.await(rig.client->pairingPhase()), PairingPhase::waiting());

    rig.await(rig.client->cancelPairing());
    EXPECT_EQ(rig.await(rig.client->pairingPhase()), PairingPhase::expired());
    EXPECT_EQ(rig.sentByPhone().size(), 1u);  // the computer is not told
    // This offer has the right session and would have been accepted before the cancel; now it must
    // not revive the attempt.
    computer.sendOffer(computer.offer());
    EXPECT_EQ(phaseOnceSettled(rig), PairingPhase::expired());

    // Begins anew on the same object: the commit is overwritten, while the computer's agreement
    // key and nonce are used again.
    computer.begin();
    const std::string code = computer.offerAndReveal();
    computer.decide(true);
    ASSERT_TRUE(waitForPhase(rig, PairingPhase::verify(code, "Studio")));
    rig.await(rig.client->confirmPairing(true));
    rig.await(rig.client->cancelPairing());
    EXPECT_EQ(rig.await(rig.client->pairingPhase()), PairingPhase::paired(rig.mac));
}

TEST(PhonePairing, AComputerSetUpAgainReplacesItsOldRecord) {
    PhoneClientRig rig;
    const SoftwareSigner oldKey = SoftwareSigner::generate();
    // Shares the name "Studio" with the rig's computer but has another key, and so another id, as
    // after a fresh set-up. "Elsewhere" is the control: a differently named record that must
    // survive.
    const DeviceInfo old = DeviceInfo::make("Studio", DeviceRole::mac, oldKey.publicKey());
    const DeviceInfo keeps = DeviceInfo::make("Elsewhere", DeviceRole::mac, SoftwareSigner::generate().publicKey());
    rig.trust->add(old, rig.now());
    rig.keys->set(Bytes(32, 1), old.id);
    rig.trust->add(keeps, rig.now() + 1);
    rig.keys->set(Bytes(32, 2), keeps.id);
    rig.start();
    rig.deliver(rig.advert(rig.mac.id, "Studio"));
    rig.settle();
    auto listed = rig.await(rig.client->availableMacs());
    ASSERT_FALSE(listed.empty());
    EXPECT_TRUE(listed.front().replacesPairedMac);

    ComputerSide computer{rig};
    computer.begin();
    const std::string code = computer.offerAndReveal();
    ASSERT_TRUE(waitForPhase(rig, PairingPhase::verify(code, "Studio")));
    computer.decide(true);
    rig.await(rig.client->confirmPairing(true));
    // The old record and its key go once the new pairing completes. Both stores are checked, since
    // a key left behind would outlive the record it belongs to.
    EXPECT_FALSE(rig.trust->device(old.id));
    EXPECT_FALSE(rig.keys->key(old.id));
    EXPECT_TRUE(rig.trust->device(keeps.id));
    EXPECT_TRUE(rig.keys->key(keeps.id));
    EXPECT_TRUE(rig.trust->activeDevice(rig.mac.id));
}
