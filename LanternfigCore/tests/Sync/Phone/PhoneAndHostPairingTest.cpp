// Pairing refused between the phone client and the computer's real sync
// host over loopback TCP: each side's "no", and commits the computer turns
// away. Whatever ends an attempt, neither side keeps anything of it.
#include <gtest/gtest.h>

#include "PhoneHostRig.h"

using namespace lanternfig;
using namespace lanternfig::testing;

namespace {

// Three of the four refusal cases below expect this same text: no window opened, window run out,
// window closed by the user. The phone is not told which of them it met. The tests compare it
// whole, so a change of wording on the computer has to be made here too.
const std::string closedSentence =
    "Open Lanternfig on the computer, go to Settings → Phone → Add phone, then try again.";
const std::string busySentence = "The computer is already pairing with another device. Try again in a moment.";

// Looks into all four stores, trust and keys on each side. The phone must hold no record of any
// computer, while the computer is asked only about this phone's ID, so what it holds for another
// phone does not count here.
void expectNothingKept(PhoneHostRig& rig, PhoneEnd& phone) {
    EXPECT_TRUE(phone.trust->all().empty());
    EXPECT_FALSE(phone.keys->key(rig.macID()));
    EXPECT_FALSE(rig.bench.trust->device(phone.id()));
    EXPECT_FALSE(rig.bench.keys->inner.key(phone.id()));
}

}  // namespace

TEST(PhoneAndHostPairing, EitherSideSayingTheCodesDifferEndsItOnBoth) {
    struct Case {
        const char* name;
        // Gives the answers in their order and waits for no outcome; the loop below does the
        // waiting, the same way for each case.
        std::function<void(PhoneHostRig&, PhoneEnd&)> verdicts;
        std::string phoneSays;
        std::string computerSays;
    };
    // What the computer shows when the refusal came from the phone. The side that refused reads
    // "You said…", the other reads who said it, so each case needs two sentences.
    const std::string phoneRefused = "The other device says the codes don't match.";
    const std::vector<Case> cases{
        {"the phone's person first",
         [](PhoneHostRig& rig, PhoneEnd& phone) { rig.await(phone.client->confirmPairing(false)); },
         "You said the codes don't match.", phoneRefused},
        {"the phone's person after the computer's accepted",
         [](PhoneHostRig& rig, PhoneEnd& phone) {
             // The computer has already accepted when the phone's "no" arrives: an accept given
             // earlier must not turn the refusal into a pairing.
             rig.hostConfirms(true);
             rig.await(phone.client->confirmPairing(false));
         },
         "You said the codes don't match.", phoneRefused},
        {"the computer's user first",
         [](PhoneHostRig& rig, PhoneEnd&) { rig.hostConfirms(false); },
         "The computer says the codes don't match.", "You said the codes don't match."},
        {"the computer's user after the phone's accepted",
         [](PhoneHostRig& rig, PhoneEnd& phone) {
             rig.await(phone.client->confirmPairing(true));
             rig.hostConfirms(false);
         },
         "The computer says the codes don't match.", "You said the codes don't match."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneHostRig rig;
        PhoneEnd& phone = rig.addPhone();
        ASSERT_FALSE(rig.reachVerify(phone).empty());
        c.verdicts(rig, phone);
        // The refusal has to cross the connection, so the two sides end at different moments and
        // both are waited for. Reaching a final phase does not say which one; the comparisons
        // after it do.
        ASSERT_TRUE(rig.phoneReaches(phone, PhoneHostRig::isFinal));
        ASSERT_TRUE(rig.hostReaches(PhoneHostRig::isFinal));
        EXPECT_EQ(rig.phonePhase(phone), PairingPhase::rejected(c.phoneSays));
        EXPECT_EQ(rig.hostPhase(), PairingPhase::rejected(c.computerSays));
        // A late accept from either side finds no attempt.
        rig.await(phone.client->confirmPairing(true));
        rig.hostConfirms(true);
        EXPECT_EQ(rig.phonePhase(phone), PairingPhase::rejected(c.phoneSays));
        EXPECT_EQ(rig.hostPhase(), PairingPhase::rejected(c.computerSays));
        // Comes after the late accepts, so it also shows that they stored no record or key.
        expectNothingKept(rig, phone);
    }
}

TEST(PhoneAndHostPairing, TheComputerTurnsAwayACommitOutsideItsWindowOrDuringAnotherAttempt) {
    struct Case {
        const char* name;
        // Runs before the phone under test is added, so it can only shape the computer's side.
        std::function<void(PhoneHostRig&)> arrange;
        std::string phoneSays;
    };
    const std::vector<Case> cases{
        {"no window was opened", [](PhoneHostRig&) {}, closedSentence},
        {"the window expired",
         [](PhoneHostRig& rig) {
             ASSERT_TRUE(rig.openWindow(120));
             // One past the 120 the window was opened for. The rig's own clock is moved, so the
             // test does not wait.
             rig.bench.clock.advance(121);
         },
         closedSentence},
        {"the user closed the window",
         [](PhoneHostRig& rig) {
             ASSERT_TRUE(rig.openWindow(120));
             rig.bench.run([&] { return rig.bench.host->closePairing(); });
         },
         closedSentence},
        {"another phone is pairing",
         [](PhoneHostRig& rig) { ASSERT_FALSE(rig.reachVerify(rig.addPhone("Grace's phone")).empty()); },
         busySentence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneHostRig rig;
        c.arrange(rig);
        // Taken after the arrangement and before the commit. In the last case it holds the attempt
        // with the other phone, which the refused commit must leave as it was.
        const std::optional<PairingPhase> hostBefore = rig.hostPhase();
        PhoneEnd& phone = rig.addPhone();
        ASSERT_TRUE(rig.listed(phone));
        rig.await(phone.client->beginPairing(rig.macID(), PairingCrypto::randomBytes(16)));
        // Waiting for the phone is enough: its refusal comes from the computer, which has
        // therefore dealt with the commit by the time its phase is read again.
        ASSERT_TRUE(rig.phoneReaches(phone, PhoneHostRig::isFinal));
        EXPECT_EQ(rig.phonePhase(phone), PairingPhase::rejected(c.phoneSays));
        // The computer's own attempt, if any, goes on untouched.
        EXPECT_EQ(rig.hostPhase(), hostBefore);
        expectNothingKept(rig, phone);
    }
}

// The computer's keyring will not take the pair key: the pairing ends on
// both sides with a sentence about the keyring, whichever side accepted
// first, and neither keeps anything.
TEST(PhoneAndHostPairing, AKeyTheComputersKeyringWillNotTakeEndsItOnBoth) {
    for (bool phoneFirst : {true, false}) {
        SCOPED_TRACE(phoneFirst ? "the phone's person first" : "the computer's user first");
        PhoneHostRig rig;
        PhoneEnd& phone = rig.addPhone();
        ASSERT_FALSE(rig.reachVerify(phone).empty());
        // Set only once both sides show the code, so the attempt gets as far as the confirmations
        // before the keyring fails.
        rig.bench.keys->inner.setUnavailable("the default keyring is locked");
        // In the other round the phone never confirms at all: the computer's accept alone must
        // bring the failure out and end the attempt on both sides.
        if (phoneFirst) rig.await(phone.client->confirmPairing(true));
        rig.hostConfirms(true);
        ASSERT_TRUE(rig.phoneReaches(phone, PhoneHostRig::isFinal));
        ASSERT_TRUE(rig.hostReaches(PhoneHostRig::isFinal));
        // The phone learns that the key couldn't be stored, but not that the keyring is locked;
        // only the computer's own sentence gives that reason.
        EXPECT_EQ(rig.phonePhase(phone),
                  PairingPhase::rejected("The computer couldn't store the pairing key in its keyring. Nothing was "
                                         "paired; check the computer, then try again."));
        EXPECT_EQ(rig.hostPhase(), PairingPhase::rejected("Couldn't store the pairing key: the keyring is locked. "
                                                          "Unlock it, then try again."));
        // The keyring answers again before it is searched, so a missing key means that none was
        // stored, not that it couldn't be read.
        rig.bench.keys->inner.setUnavailable(std::nullopt);
        expectNothingKept(rig, phone);
    }
}
