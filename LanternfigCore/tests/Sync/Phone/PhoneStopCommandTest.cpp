/*
 * Plays the computer against a phone client asked to stop a server: a test reads the command the
 * phone sends, seals a RemoteResult back and checks what the caller's future gives. Answers and
 * failures both end in that future, as a RemoteResult or as a StopError, and waitingRequests shows
 * whether a command is still open. Time-outs are run by hand, since the client's waits sit in
 * rig.sleeper until a test wakes them. Calling rig.settle lets the client get through what was
 * delivered before the test looks or ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Sync/Messages/RemoteCommand.h"
#include "Sync/Messages/RevocationNotice.h"
#include "testing/PhoneClientRig.h"

using namespace lanternfig;
using lanternfig::testing::Failure;
using lanternfig::testing::Fault;
using lanternfig::testing::PhoneClientRig;
using lanternfig::testing::ScriptedSigner;
using lanternfig::testing::eventually;
using lanternfig::testing::within;


namespace {

const std::string serverID = "00112233445566ff";

// Answers the command as rig.mac would: the result quotes the command's id and names that
// computer. Tests that need a bad result spoil a field of this one afterwards.
RemoteResult resultFor(const PhoneClientRig& rig, const RemoteCommand& command,
                       RemoteResult::Outcome outcome = RemoteResult::Outcome::terminated) {
    return RemoteResult{command.id, rig.mac.id, outcome, "Stopped.", rig.now()};
}

SyncEnvelope resultEnvelope(const PhoneClientRig& rig, const RemoteResult& result, const Fault& fault = {}) {
    return rig.sealed(SyncEnvelope::Kind::result, SignedDomain::result, toJson(result), fault);
}

// The command as the computer reads it, once it checked the envelope.
RemoteCommand receivedCommand(PhoneClientRig& rig, SyncEnvelope* envelopeOut = nullptr) {
    auto envelope = rig.fromPhone();
    EXPECT_EQ(envelope.kind, SyncEnvelope::Kind::command);
    auto message = rig.opened(envelope);
    EXPECT_EQ(message.signer, rig.phoneID);
    auto command = message.open(SignedDomain::command, rig.client->device().publicKey, remoteCommandFromJson);
    if (envelopeOut) *envelopeOut = envelope;
    return command;
}

// An empty optional means the call succeeded. Throwing then fails the test at once, where reading
// failed->kind would be undefined.
StopError::Case stopErrorOf(std::future<std::optional<Failure<StopError>>>& future) {
    auto failed = within(future);
    if (!failed) throw std::runtime_error("no StopError");
    return failed->kind;
}

}  // namespace

// A refusal by the computer is an answer, not an error: rejected and companionUnavailable come
// back as a RemoteResult just as terminated does, and no StopError is raised.
TEST(PhoneStopCommand, TheComputersResultIsReturnedWhateverItsOutcome) {
    for (auto outcome : {RemoteResult::Outcome::terminated, RemoteResult::Outcome::rejected,
                         RemoteResult::Outcome::companionUnavailable}) {
        SCOPED_TRACE(std::string(rawValue(outcome)));
        PhoneClientRig rig;
        rig.pair();
        rig.start();
        int signedCalls = 0;
        auto stopping = rig.begin(rig.client->stopServer(serverID, rig.mac.id, true, 20, [&] { ++signedCalls; }));
        SyncEnvelope envelope;
        const RemoteCommand command = receivedCommand(rig, &envelope);
        EXPECT_EQ(command.issuer, rig.phoneID);
        EXPECT_EQ(command.target, rig.mac.id);
        EXPECT_EQ(command.serverID, serverID);
        EXPECT_TRUE(command.force);
        EXPECT_EQ(command.issuedAt, envelope.sentAt);
        // The command's lifetime is a constant of its own, apart from the 20 given to stopServer,
        // which is how long the caller waits for an answer.
        EXPECT_EQ(command.expiresAt - command.issuedAt, PhoneClientRig::commandLifetime);
        EXPECT_TRUE(Uuid::parse(command.id));

        // The computer quotes the id in lower case: still the same request.
        RemoteResult result = resultFor(rig, command, outcome);
        std::transform(result.commandID.begin(), result.commandID.end(), result.commandID.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        rig.deliver(resultEnvelope(rig, result));
        // The result still has the lower-case id here, so the client matches ids without regard to
        // case but hands the result back as it came.
        EXPECT_EQ(within(stopping), result);
        EXPECT_EQ(signedCalls, 1);
        EXPECT_EQ(rig.await(rig.client->waitingRequests()), 0u);
        // The time-out wakes later and finds nothing to do.
        rig.sleeper.wakeAll();
        EXPECT_EQ(rig.await(rig.client->waitingRequests()), 0u);
    }
}

TEST(PhoneStopCommand, NoAnswerEndsAfterTheSendAndTheTimeOut) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    auto stopping = rig.beginFailing<StopError>(rig.client->stopServer(serverID, rig.mac.id, false, 7.5));
    const RemoteCommand command = receivedCommand(rig);
    // The sleep may be registered later than the command is read, so it has to be waited for;
    // waking an empty sleeper would leave the call hanging. The list must be exactly {7.5}: one
    // sleep, with the caller's time-out unchanged.
    ASSERT_TRUE(eventually([&] { return rig.sleeper.pending() == std::vector<double>{7.5}; }));
    EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    rig.sleeper.wakeAll();
    EXPECT_EQ(stopErrorOf(stopping), StopError::Case::noAnswer);
    EXPECT_EQ(rig.await(rig.client->waitingRequests()), 0u);
    // A late result is dropped.
    rig.deliver(resultEnvelope(rig, resultFor(rig, command)));
    // Nothing waits for this result, so settling is what makes the client handle it before the rig
    // is gone.
    rig.settle();
}

// A result that fails a check does not answer the command.
TEST(PhoneStopCommand, ResultsThatFailACheckLeaveTheCommandWaiting) {
    ScriptedSigner stranger;
    struct Case {
        std::string name;
        Fault fault;
        std::function<void(RemoteResult&)> spoil;
    };
    // Each case changes one thing in an otherwise good answer, so a failure points at one check.
    // The two id cases differ: the first is a well-formed UUID that no request waits under, while
    // "stop-it" does not parse as one.
    const std::vector<Case> cases{
        {"another computer's result", {}, [](RemoteResult& r) { r.macID = std::string(32, 'c'); }},
        {"signed under the snapshot domain", {.domain = std::string(SignedDomain::snapshot)}, nullptr},
        {"signed by another device", {.signWith = &stranger}, nullptr},
        {"bad signature", {.flipSignature = true}, nullptr},
        {"sealed for another phone", {.sealedFor = std::string(32, 'e')}, nullptr},
        {"for an unknown command", {}, [](RemoteResult& r) { r.commandID = "0F1E2D3C-4B5A-4697-8877-665544332211"; }},
        {"command id not a UUID", {}, [](RemoteResult& r) { r.commandID = "stop-it"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneClientRig rig;
        rig.pair();
        rig.start();
        auto stopping = rig.beginFailing<StopError>(rig.client->stopServer(serverID, rig.mac.id, false, 10));
        const RemoteCommand command = receivedCommand(rig);
        RemoteResult result = resultFor(rig, command);
        if (c.spoil) c.spoil(result);
        rig.deliver(resultEnvelope(rig, result, c.fault));
        rig.settle();
        // Still 1: a bad result neither answers the command nor ends it, and the caller later gets
        // noAnswer, with no hint of the bad result.
        EXPECT_EQ(rig.await(rig.client->waitingRequests()), 1u);
        ASSERT_TRUE(eventually([&] { return rig.sleeper.pending().size() == 1; }));
        rig.sleeper.wakeAll();
        EXPECT_EQ(stopErrorOf(stopping), StopError::Case::noAnswer);
    }
}

TEST(PhoneStopCommand, ASecondResultIsDropped) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    auto stopping = rig.begin(rig.client->stopServer(serverID, rig.mac.id, false, 10));
    const RemoteCommand command = receivedCommand(rig);
    const RemoteResult first = resultFor(rig, command);
    RemoteResult second = first;
    second.outcome = RemoteResult::Outcome::failed;
    rig.deliver(resultEnvelope(rig, first));
    rig.deliver(resultEnvelope(rig, second));
    EXPECT_EQ(within(stopping), first);
    rig.settle();
}

TEST(PhoneStopCommand, RefusedBeforeAnythingIsSent) {
    struct Case {
        std::string name;
        std::function<void(PhoneClientRig&)> arrange;
        StopError::Case expected;
        // How often the signer is asked shows how far the call got. Without an active pairing it
        // is refused before signing, 0 calls; a missing pair key shows up after the signer was
        // asked, so the same notPaired comes with 1 call.
        int signerCalls;
    };
    const std::vector<Case> cases{
        {"not paired", [](PhoneClientRig&) {}, StopError::Case::notPaired, 0},
        {"revoked here", [](PhoneClientRig& rig) {
             rig.pair();
             rig.trust->revoke(rig.mac.id, rig.now());
         }, StopError::Case::notPaired, 0},
        {"revoked by the computer", [](PhoneClientRig& rig) {
             rig.pair();
             rig.deliver(rig.sealed(SyncEnvelope::Kind::revoke, SignedDomain::revocation,
                                    toJson(RevocationNotice{rig.mac.id, rig.phoneID, rig.now()})));
             // The notice has to be handled before stopServer is called, or the phone would still
             // count as paired.
             rig.settle();
         }, StopError::Case::notPaired, 0},
        {"no pair key", [](PhoneClientRig& rig) {
             rig.pair();
             rig.keys->remove(rig.mac.id);
         }, StopError::Case::notPaired, 1},
        {"signing cancelled", [](PhoneClientRig& rig) {
             rig.pair();
             rig.phoneSigner->mode = ScriptedSigner::Mode::cancel;
         }, StopError::Case::cancelled, 1},
        {"signing failed", [](PhoneClientRig& rig) {
             rig.pair();
             rig.phoneSigner->mode = ScriptedSigner::Mode::fail;
         }, StopError::Case::signingFailed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneClientRig rig;
        rig.start();
        c.arrange(rig);
        int signedCalls = 0;
        auto stopping = rig.beginFailing<StopError>(
            rig.client->stopServer(serverID, rig.mac.id, false, 10, [&] { ++signedCalls; }));
        auto failed = within(stopping);
        ASSERT_TRUE(failed) << "no error";
        EXPECT_EQ(failed->kind, c.expected);
        if (c.expected == StopError::Case::signingFailed) {
            EXPECT_EQ(failed->description, "the key is gone");
        }
        EXPECT_EQ(rig.phoneSigner->calls.load(), c.signerCalls);
        // Zero even for the missing pair key, where the signer was asked once: asking the signer
        // is not enough to run the callback.
        EXPECT_EQ(signedCalls, 0);
        EXPECT_TRUE(rig.sentByPhone().empty());
        EXPECT_EQ(rig.await(rig.client->waitingRequests()), 0u);
    }
}

// While a signer waits for a person, the client answers other calls.
TEST(PhoneStopCommand, ASlowSignerDoesNotHoldTheClient) {
    PhoneClientRig rig;
    rig.pair();
    rig.start();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    struct SlowSigner final : DeviceSigner {
        SlowSigner(std::shared_ptr<ScriptedSigner> i, std::shared_future<void> g) : inner(std::move(i)), gate(std::move(g)) {}
        std::shared_ptr<ScriptedSigner> inner;
        std::shared_future<void> gate;
        Bytes publicKey() const override { return inner->publicKey(); }
        Bytes sign(ByteView data) const override {
            // Blocks the calling thread. Were sign run on the client's own executor, the macs call
            // below could not be answered until the gate opens.
            gate.wait();
            return inner->sign(data);
        }
    };
    // A second client with the same identity but a signer that waits.
    PhoneSyncClient::Parts parts;
    parts.signer = std::make_shared<SlowSigner>(rig.phoneSigner, released);
    parts.name = "Pocket";
    parts.trust = rig.trust;
    parts.keys = rig.keys;
    parts.transport = std::shared_ptr<SyncTransport>(rig.hub->endpoint("slow"));
    parts.sleep = rig.sleeper.function();
    // Runs on the same loop as the rig's client, and is never started: stopServer signs and sends
    // without that.
    auto slow = PhoneSyncClient::make(rig.loop.executor(), std::move(parts));
    auto stopping = rig.beginFailing<StopError>(slow->stopServer(serverID, rig.mac.id, false, 10));
    EXPECT_EQ(rig.await(slow->macs()).size(), 1u);  // answered while the signer waits
    // Must come after the macs check, which proves nothing once the signer is free.
    release.set_value();
    receivedCommand(rig);
    ASSERT_TRUE(eventually([&] { return rig.sleeper.pending().size() == 1; }));
    rig.sleeper.wakeAll();
    EXPECT_TRUE(within(stopping));
}
