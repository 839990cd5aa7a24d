// A paired phone's stop commands through the computer's sync host: a real
// listening child process stopped through a stopper, every outcome carried
// back, and the commands that must be refused.
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "HostBench.h"
#include "ProcessStopper.h"
#include "testing/ChildProcess.h"
#include "testing/Servers.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::testing;
using Kind = SyncEnvelope::Kind;
using Outcome = RemoteResult::Outcome;

namespace {

MacHostEvent rejectedEvent(const std::string& deviceID, CommandRejection reason) {
    return MacHostEvent{MacHostEvent::RejectedCommand{deviceID, reason}};
}

// Fixed, so that commands can name the server without holding the Server itself; listedServer puts
// it in place of the id makeServer gave.
const std::string listedID = "00112233aabbccdd";

Server listedServer() {
    Server server = makeServer(4100, 88, "node");
    server.id = listedID;
    return server;
}

// Takes one result from the phone and one event from the bench, which keeps both queues level for
// the next check. It suits only refusals that are answered: one that is merely reported, such as a
// signer mismatch, has no result to take.
void expectRejected(ScriptedPhone& phone, HostBench& bench, CommandRejection reason) {
    RemoteResult result = phone.result();
    EXPECT_EQ(result.outcome, Outcome::rejected);
    EXPECT_EQ(result.message, message(reason));
    EXPECT_EQ(result.macID, bench.macID());
    EXPECT_EQ(bench.nextEvent(), rejectedEvent(phone.id(), reason));
}

}  // namespace

TEST(MacSyncHostCommands, StopsARealListeningProcessAndForcesOneThatIgnoresTheSignal) {
    auto polite = ListenerProcess::start({});
    auto stubborn = ListenerProcess::start({"--ignore-term"});
    Server first = makeServer(polite.port(), polite.pid(), "lanternfig-test-listener");
    Server second = makeServer(stubborn.port(), stubborn.pid(), "lanternfig-test-listener");

    HostBench bench;
    // Generous for the process that ends; the one that ignores SIGTERM is waited out.
    auto stopper = std::make_shared<ProcessStopper>(std::map<std::string, ProcessStopper::Target>{
        {first.id, {polite.pid(), std::chrono::seconds(30)}}, {second.id, {stubborn.pid(), std::chrono::seconds(2)}}});
    // The bench's constructor has already built a host around the scripted stopper, so the host is
    // replaced to use real processes. Rebuilding also starts it, which is why start isn't called
    // here.
    bench.rebuild(nullptr, stopper);
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    bench.publish({first, second}, true);
    phone->snapshot();

    RemoteCommand command = phone->command(first.id);
    phone->sendCommand(command);
    RemoteResult result = phone->result();
    EXPECT_EQ(result.commandID, command.id);
    EXPECT_EQ(result.outcome, Outcome::terminated);
    EXPECT_EQ(result.message, "Stopped the server.");
    // The port is tried as well, so the outcome is checked against the process and not only
    // against the stopper's word.
    EXPECT_FALSE(acceptsConnections(polite.port()));
    EXPECT_EQ(bench.nextEvent(), (MacHostEvent{MacHostEvent::RemoteStop{"Ada's phone", first.id, result}}));

    // Without force the process outlives its two seconds and still accepts connections; the same
    // server is then stopped by a second, forced command.
    phone->sendCommand(phone->command(second.id));
    EXPECT_EQ(phone->result().outcome, Outcome::stillRunning);
    EXPECT_TRUE(acceptsConnections(stubborn.port()));
    bench.nextEvent();
    phone->sendCommand(phone->command(second.id, true));
    EXPECT_EQ(phone->result().outcome, Outcome::terminated);
    EXPECT_FALSE(acceptsConnections(stubborn.port()));
}

TEST(MacSyncHostCommands, EveryOutcomeOfTheStopperReachesThePhoneAndTheApplication) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    bench.publish({listedServer()}, true);
    // The scripted stopper moves the test clock by this much during each stop. A result stamped
    // sentAt + 2.5 therefore carries the time the stop ended, not the time the command came.
    bench.stopper->takes = 2.5;
    for (Outcome outcome : {Outcome::terminated, Outcome::respawned, Outcome::stillRunning, Outcome::refused,
                            Outcome::stale, Outcome::permissionDenied, Outcome::failed}) {
        SCOPED_TRACE(std::string(rawValue(outcome)));
        const std::string sentence = "Answer " + std::string(rawValue(outcome)) + ".";
        // Queued before the command is sent: a stopper with an empty queue would answer
        // `terminated` with its own sentence.
        bench.stopper->answers.push_back({outcome, sentence});
        const Timestamp sentAt = bench.clock.now();
        // Only the third outcome is asked for with force, so calls[2] below shows that the flag
        // reaches the stopper.
        RemoteCommand command = phone->command(listedID, outcome == Outcome::stillRunning);
        phone->sendCommand(command);
        RemoteResult result = phone->result();
        EXPECT_EQ(result, (RemoteResult{command.id, bench.macID(), outcome, sentence, sentAt + 2.5}));
        EXPECT_EQ(bench.nextEvent(), (MacHostEvent{MacHostEvent::RemoteStop{"Ada's phone", listedID, result}}));
    }
    auto calls = bench.stopper->callsSoFar();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[2], std::make_pair(listedID, true));

    // Stopping is not possible: answered as unavailable, the stopper not asked.
    bench.publish({listedServer()}, false);
    // No stop runs, so the clock stands still and the result must carry exactly this time.
    const Timestamp validatedAt = bench.clock.now();
    RemoteCommand command = phone->command(listedID);
    phone->sendCommand(command);
    RemoteResult result = phone->result();
    EXPECT_EQ(result.outcome, Outcome::companionUnavailable);
    EXPECT_EQ(result.message, "The Lanternfig Companion isn't running on this computer, so it can't stop servers.");
    EXPECT_EQ(result.at, validatedAt);
    EXPECT_EQ(bench.nextEvent(), (MacHostEvent{MacHostEvent::RemoteStop{"Ada's phone", listedID, result}}));
    EXPECT_EQ(bench.stopper->callsSoFar().size(), 7u);
}

TEST(MacSyncHostCommands, AReplayedCommandIsRefusedAlsoAfterTheHostIsRebuiltOnTheSameReplayFile) {
    TemporaryFolder folder;
    const auto replayFile = folder.path() / "used-commands.json";
    HostBench bench;
    // Each call makes a new validator that shares only the trust store and the replay file with
    // the last one, so what it knows of used commands after a rebuild must come from the file.
    auto validatorFor = [&] {
        return std::make_shared<CommandValidator>(bench.macID(), bench.trust, CommandValidator::Limits{}, replayFile,
                                                  bench.clock.now());
    };
    bench.rebuild(validatorFor());
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    bench.publish({listedServer()}, true);
    phone->snapshot();

    RemoteCommand command = phone->command(listedID);
    phone->sendCommand(command);
    EXPECT_EQ(phone->result().outcome, Outcome::terminated);
    bench.nextEvent();
    phone->sendCommand(command);
    expectRejected(*phone, bench, CommandRejection::replayed);

    bench.clock.advance(5);
    bench.rebuild(validatorFor());
    // The list was given to the old host, so the new one must be given it again before the command
    // is repeated.
    bench.publish({listedServer()}, true);
    phone->snapshot();
    phone->sendCommand(command);
    expectRejected(*phone, bench, CommandRejection::replayed);
    // Three sendings, one stop: both replays were refused before the stopper was asked.
    EXPECT_EQ(bench.stopper->callsSoFar().size(), 1u);
}

TEST(MacSyncHostCommands, ACommandSignedByOnePhoneAndSealedByAnotherIsRefused) {
    HostBench bench;
    bench.start();
    auto ada = bench.phone("Ada's phone");
    auto bob = bench.phone("Bob's phone");
    bench.trustPhone(*ada);
    bench.trustPhone(*bob);
    bench.publish({listedServer()}, true);

    // Bob relays a command Ada signed: it opens under Bob's key, and Ada's
    // signature is good, but Bob is not its signer.
    RemoteCommand adas = ada->command(listedID);
    // The envelope is Bob's, while the signature and the signer's id inside are Ada's.
    bob->sendSigned(Kind::command, adas, SignedDomain::command, &ada->signer(), ada->id());
    // The event names Bob, who sent the envelope, and not Ada, whose signature it holds.
    EXPECT_EQ(bench.nextEvent(), rejectedEvent(bob->id(), CommandRejection::signerMismatch));
    // That no result was sent can be checked only once the host is done with Bob's envelope; Ada's
    // answered hello proves that it is.
    hostHandledEverythingBefore(*ada);
    EXPECT_EQ(sentTo(bench, ada->id(), Kind::result), 0u);
    EXPECT_EQ(sentTo(bench, bob->id(), Kind::result), 0u);
    EXPECT_TRUE(bench.stopper->callsSoFar().empty());

    // The command itself was not spent: Ada's own sending of it is obeyed.
    ada->sendCommand(adas);
    EXPECT_EQ(ada->result().outcome, Outcome::terminated);
}

TEST(MacSyncHostCommands, TheValidatorsRefusalsAreAnsweredAndReported) {
    struct Case {
        const char* name;
        // Built when the case runs, since the times in a command are relative to the bench's clock
        // and the target and id depend on the phone.
        std::function<RemoteCommand(ScriptedPhone&, HostBench&)> make;
        CommandRejection reason;
    };
    const std::vector<Case> cases = {
        {"issued 31 s ahead",
         [](ScriptedPhone& p, HostBench& b) {
             auto c = p.command(listedID);
             c.issuedAt = b.clock.now() + 31;
             // The expiry moves along with the issue time, so the command is refused for starting
             // too early and for nothing else.
             c.expiresAt = c.issuedAt + 60;
             return c;
         },
         CommandRejection::notYetValid},
        {"expired now",
         [](ScriptedPhone& p, HostBench& b) {
             auto c = p.command(listedID);
             // Equal to the present time, which pins the edge: a command is already expired at the
             // moment of its expiry.
             c.expiresAt = b.clock.now();
             return c;
         },
         CommandRejection::expired},
        {"for another computer",
         [](ScriptedPhone& p, HostBench&) {
             auto c = p.command(listedID);
             c.target = std::string(32, 'e');
             return c;
         },
         CommandRejection::wrongTarget},
        {"a server not listed", [](ScriptedPhone& p, HostBench&) { return p.command("ffffffffffffffff"); },
         CommandRejection::serverNotListed},
    };
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    bench.trustPhone(*phone);
    bench.publish({listedServer()}, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phone->sendCommand(c.make(*phone, bench));
        expectRejected(*phone, bench, c.reason);
    }
    // 30 s ahead is still within the allowed skew.
    auto ahead = phone->command(listedID);
    ahead.issuedAt = bench.clock.now() + 30;
    ahead.expiresAt = ahead.issuedAt + 60;
    // This is the first of the ten obeyed commands. The four refused above don't count towards the
    // limit, or the loop below would reach it early.
    phone->sendCommand(ahead);
    EXPECT_EQ(phone->result().outcome, Outcome::terminated);
    bench.nextEvent();

    // Ten a minute: the eleventh waits until the oldest is a minute old.
    for (int i = 1; i < 10; ++i) {
        phone->sendCommand(phone->command(listedID));
        EXPECT_EQ(phone->result().outcome, Outcome::terminated);
        bench.nextEvent();
    }
    phone->sendCommand(phone->command(listedID));
    expectRejected(*phone, bench, CommandRejection::rateLimited);
    // All ten are now exactly sixty seconds old, which is enough for them to stop counting.
    bench.clock.advance(60);
    phone->sendCommand(phone->command(listedID));
    EXPECT_EQ(phone->result().outcome, Outcome::terminated);
    // One issued ahead, nine in the loop and one after the minute make eleven; no refused command
    // reached the stopper.
    EXPECT_EQ(bench.stopper->callsSoFar().size(), 11u);
}

TEST(MacSyncHostCommands, StrangersAndLiftedCommandsGetNothing) {
    HostBench bench;
    bench.start();
    auto phone = bench.phone();
    auto stranger = bench.phone("Stranger");
    bench.trustPhone(*phone);
    bench.publish({listedServer()}, true);
    // The stranger knows the computer and has a key to seal with, but neither the trust store nor
    // the key store has an entry for it.
    stranger->adopt(bench.host->device(), PairingCrypto::randomBytes(32));
    stranger->sendCommand(stranger->command(listedID));

    // A good command lifted into an envelope of another kind.
    SignedMessage message =
        SignedMessage::sign(phone->command(listedID), SignedDomain::command, phone->id(), phone->signer());
    // The signature is genuine and the sender is paired; only the envelope's kind disagrees with
    // the domain the message was signed for.
    phone->sendSealed(Kind::revoke, encodeSignedMessage(message));

    // The phone is the witness because it is paired; its hello is sent after both bad envelopes,
    // so its answer means that both were handled.
    hostHandledEverythingBefore(*phone);
    EXPECT_EQ(sentTo(bench, stranger->id(), Kind::result), 0u);
    EXPECT_EQ(phone->skippedOf(Kind::result), 0u);
    // Unlike the signer mismatch, which is reported, these two leave no event for the application
    // either.
    EXPECT_EQ(bench.bufferedEvents(), 0u);
    EXPECT_TRUE(bench.stopper->callsSoFar().empty());
}
