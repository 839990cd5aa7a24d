/*
 * Drives a KillCoordinator through its phases without a real process, socket or clock. A test
 * calls request, confirm, dismiss, stopNow or serversSeen, then plays the Companion's answer
 * through FakeCompanion and the passing of time through ManualSchedule. Both only record what the
 * coordinator hands them, so a flow waits in checking or working until the test answers it. The
 * usual path is request, checking, a status answer, confirming, confirm, working, and a stop
 * answer that picks the last card. Table-driven tests run their cases on one coordinator, so what
 * a case leaves behind matters to the next.
 */
#include "Stopping/KillCoordinator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "FakeCompanion.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using Kind = KillCoordinator::Phase::Kind;
using Outcome = CompanionKillResult::Outcome;
using Phase = KillCoordinator::Phase;
using testing::FakeCompanion;
using testing::ManualSchedule;

// The port and pid are those of the fixture's `node`. The message has a fixed default so that two
// reports made apart compare equal: the tables build one for the answer and another for the
// expected phase.
CompanionKillResult reportOf(Outcome outcome, std::string message = "what happened") {
    CompanionKillResult result;
    result.outcome = outcome;
    result.message = std::move(message);
    result.server = {3000, 4242, "node"};
    return result;
}

// Only the kind of this status matters here: it takes a flow from checking to confirming, and no
// test looks at the values inside.
const CompanionAvailability available = CompanionAvailability::available({"1.0.0", 1, 77, 12.5});

class KillCoordinatorTest : public ::testing::Test {
protected:
    // Keeps one entry per call of onStopped, so comparing with a one-element vector catches a stop
    // reported twice as well as one not reported.
    KillCoordinatorTest() {
        coordinator.onStopped = [this](const Server& server) { stopped.push_back(server); };
    }

    // A server the policy warns about: it belongs to a desktop application.
    static Server appServer() {
        // The path has to be in place before the server is handed on, because the policy judges
        // `server.process`. Tests count on it giving exactly one warning.
        Server server = testing::makeServer(5173, 5000, "editor");
        server.process.executablePath = "/var/lib/flatpak/app/Editor/x86_64/stable/active/files/bin/editor";
        return server;
    }

    // From idle to the confirmation card of `server`.
    void reachConfirming(const Server& server) {
        // The check for checking comes before the answer because answerStatus takes the last
        // recorded request: had this request been blocked or ignored, it would answer an older
        // flow's, or throw when there is none. A failed ASSERT ends this helper only, not the test
        // that called it.
        coordinator.request(server, PanelSurface::floating);
        ASSERT_EQ(coordinator.phase(), Phase::checking());
        companion->answerStatus(available);
        ASSERT_EQ(coordinator.phase().kind, Kind::confirming);
    }

    // The order of these members matters. The coordinator is initialised from the companion, the
    // policy and the schedule, so they come first, and the schedule's function holds a pointer to
    // `schedule`, which must therefore outlive the coordinator.
    std::shared_ptr<FakeCompanion> companion = std::make_shared<FakeCompanion>();
    ManualSchedule schedule;
    ProtectionPolicy policy{1000, 99, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/dev"};
    KillCoordinator coordinator{companion, policy, schedule.function()};
    Server node = testing::makeServer(3000, 4242);
    std::vector<Server> stopped;
};

TEST_F(KillCoordinatorTest, ABlockedProcessNeverReachesTheCompanion) {
    Server init = testing::makeServer(22, 1, "systemd");
    coordinator.request(init, PanelSurface::popover);
    // The policy decides inside request, so the card is there as soon as the call returns. The
    // expected reason comes from the same policy, which keeps its wording out of this test.
    EXPECT_EQ(coordinator.phase(), Phase::blocked(policy.evaluate(init.process).reason));
    EXPECT_EQ(coordinator.target(), init);
    EXPECT_TRUE(companion->statuses.empty());
}

TEST_F(KillCoordinatorTest, AnyStatusButAvailableAsksForTheCompanion) {
    // Only a socket nobody listens on is a Companion that is not running.
    const std::pair<CompanionAvailability, bool> statuses[] = {{CompanionAvailability::notInstalled(), true},
                                                               {CompanionAvailability::unreachable("silent"), false},
                                                               {CompanionAvailability::refused("Not allowed"), false}};
    // There is no dismiss between the rounds: each request has to replace the needsCompanion card
    // the round before left.
    for (const auto& [status, missing] : statuses) {
        coordinator.request(node, PanelSurface::popover);
        companion->answerStatus(status);
        EXPECT_EQ(coordinator.phase(), Phase::needsCompanion(missing)) << status.text;
        EXPECT_EQ(coordinator.target(), node);
    }
    EXPECT_TRUE(companion->kills.empty());
}

TEST_F(KillCoordinatorTest, TheConfirmationCarriesThePolicysWarningsAndTheSurface) {
    Server editor = appServer();
    reachConfirming(editor);
    EXPECT_EQ(coordinator.phase().warnings, policy.evaluate(editor.process).warnings);
    // Without this count the comparison above would also pass with two empty lists.
    ASSERT_EQ(coordinator.phase().warnings.size(), 1u);
    EXPECT_EQ(coordinator.surface(), PanelSurface::floating);
    EXPECT_EQ(coordinator.surfaceName(), "floating");

    coordinator.confirm(true);  // the force button is not on this card
    EXPECT_EQ(coordinator.phase().kind, Kind::confirming);
    coordinator.confirm(false);
    EXPECT_EQ(coordinator.phase(), Phase::working(false));
    ASSERT_EQ(companion->kills.size(), 1u);
    EXPECT_EQ(companion->kills[0].serverID, editor.id);
    EXPECT_FALSE(companion->kills[0].force);
}

// Every answer to a confirmed stop, and where it leaves the flow.
TEST_F(KillCoordinatorTest, EveryAnswerToAStopHasItsCard) {
    // `stopped` tells whether onStopped must have fired for `node`, `dismissesItself` whether a
    // timer must have been set. Respawned is the case where the two differ. Of the failures, a
    // refused caller gets a text of the panel's own, while the text of `other` is shown as it
    // came.
    struct Case {
        const char* name;
        CompanionKillAnswer answer;
        Phase expected;
        bool stopped;
        bool dismissesItself;
    } cases[] = {
        {"terminated", reportOf(Outcome::terminated), Phase::finished(reportOf(Outcome::terminated)), true, true},
        // Stopped by the user all the same: the card stays to say who restarts it.
        {"respawned", reportOf(Outcome::respawned), Phase::finished(reportOf(Outcome::respawned)), true, false},
        {"refused", reportOf(Outcome::refused), Phase::finished(reportOf(Outcome::refused)), false, false},
        {"stale", reportOf(Outcome::stale), Phase::finished(reportOf(Outcome::stale)), false, false},
        {"permission denied", reportOf(Outcome::permissionDenied), Phase::finished(reportOf(Outcome::permissionDenied)),
         false, false},
        {"failed", reportOf(Outcome::failed), Phase::finished(reportOf(Outcome::failed)), false, false},
        {"still running", reportOf(Outcome::stillRunning), Phase::askForce(reportOf(Outcome::stillRunning)), false,
         false},
        {"caller refused", CompanionFailure::refused("Not allowed: the calling process is not the Lanternfig app"),
         Phase::failed("Stopping isn't available to this copy of Lanternfig."), false, false},
        {"other", CompanionFailure::other("serverID must be a server id from the list"),
         Phase::failed("serverID must be a server id from the list"), false, false},
        {"timed out", CompanionFailure::timedOut(),
         Phase::failed("Stopping took too long to answer. The server may or may not have stopped; the list will update."),
         false, false},
        {"Companion gone", CompanionFailure::notInstalled(), Phase::needsCompanion(true), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists belong to the fixture and carry over from case to case; the counts below are
        // per case.
        stopped.clear();
        schedule.timers.clear();
        reachConfirming(node);
        coordinator.confirm(false);
        companion->answerKill(c.answer);
        EXPECT_EQ(coordinator.phase(), c.expected);
        EXPECT_EQ(coordinator.target(), node);
        EXPECT_EQ(stopped, c.stopped ? std::vector<Server>{node} : std::vector<Server>{});
        // An ASSERT, since the next check reads the first timer.
        ASSERT_EQ(schedule.timers.size(), c.dismissesItself ? 1u : 0u);
        if (c.dismissesItself) {
            EXPECT_EQ(schedule.timers[0].seconds, 3.0);
        }

        // With no timer set this does nothing, which shows that the other cards stay. Terminated
        // goes from finished to idle and loses its target; respawned is still finished and still
        // has `node`.
        schedule.elapse();
        EXPECT_EQ(coordinator.phase().kind, c.dismissesItself ? Kind::idle : c.expected.kind);
        EXPECT_EQ(coordinator.hasTarget(), !c.dismissesItself);
        // Brings the cards that stayed back to idle, so the next case starts from there. After
        // terminated the flow is idle already.
        coordinator.dismiss();
    }
}

TEST_F(KillCoordinatorTest, AServerThatIgnoresTheStopCanBeForced) {
    reachConfirming(node);
    coordinator.confirm(false);
    companion->answerKill(reportOf(Outcome::stillRunning, "node ignored the request."));
    ASSERT_EQ(coordinator.phase().kind, Kind::askForce);
    EXPECT_EQ(coordinator.phaseOutcome(), "still_running");
    EXPECT_EQ(coordinator.phaseText(), "node ignored the request.");

    // Made only once the askForce card is up, so it counts nothing but what the wrong button
    // causes.
    QSignalSpy changes(&coordinator, &KillCoordinator::phaseChanged);
    coordinator.confirm(false);  // the confirmation button is not on this card
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(companion->kills.size(), 1u);

    // The forced stop goes out straight from the card, with no new status request: the phase is
    // working at once and the second kill is recorded.
    coordinator.confirm(true);
    EXPECT_EQ(coordinator.phase(), Phase::working(true));
    ASSERT_EQ(companion->kills.size(), 2u);
    EXPECT_TRUE(companion->kills[1].force);
    companion->answerKill(reportOf(Outcome::terminated));
    EXPECT_EQ(coordinator.phase(), Phase::finished(reportOf(Outcome::terminated)));
    // One entry, though two answers came: the stillRunning answer must not have reported a stop.
    EXPECT_EQ(stopped, std::vector<Server>{node});
}

TEST_F(KillCoordinatorTest, ANewRequestCancelsTheAutomaticDismiss) {
    reachConfirming(node);
    coordinator.confirm(false);
    companion->answerKill(reportOf(Outcome::terminated));
    ASSERT_EQ(schedule.timers.size(), 1u);

    Server other = testing::makeServer(8080, 5151);
    reachConfirming(other);
    // A Schedule gives back nothing to cancel a timer by, so the first flow's timer is still in
    // the list and has to come to nothing when it fires.
    schedule.elapse();  // the first flow's 3 s run out on the second flow's card
    EXPECT_EQ(coordinator.phase().kind, Kind::confirming);
    EXPECT_EQ(coordinator.target(), other);
}

TEST_F(KillCoordinatorTest, AskingOrSendingIsNeverReplacedButACardIs) {
    Server other = testing::makeServer(8080, 5151);
    coordinator.request(node, PanelSurface::popover);
    coordinator.request(other, PanelSurface::floating);
    EXPECT_EQ(coordinator.target(), node);
    EXPECT_EQ(coordinator.surface(), PanelSurface::popover);
    // The ignored request must not even have asked for a status; a second one here would be an
    // answer nobody waits for.
    EXPECT_EQ(companion->statuses.size(), 1u);

    companion->answerStatus(available);
    coordinator.request(other, PanelSurface::floating);  // the confirmation card gives way
    EXPECT_EQ(coordinator.target(), other);
    EXPECT_EQ(coordinator.phase(), Phase::checking());
    // This is the second status request, the one for `other`; the last one is answered by default.
    companion->answerStatus(available);
    coordinator.confirm(false);
    coordinator.request(node, PanelSurface::popover);
    EXPECT_EQ(coordinator.target(), other);
    EXPECT_EQ(coordinator.phase(), Phase::working(false));
}

// Late answers of a dismissed or replaced flow change nothing, whatever they
// say: not the idle panel, not a newer flow, even one for the same server.
TEST_F(KillCoordinatorTest, ALateAnswerNeverMovesANewerFlow) {
    coordinator.request(node, PanelSurface::popover);
    coordinator.dismiss();
    companion->answerStatus(CompanionAvailability::notInstalled());
    EXPECT_EQ(coordinator.phase(), Phase::idle());
    EXPECT_FALSE(coordinator.hasTarget());

    reachConfirming(node);
    coordinator.confirm(false);
    coordinator.dismiss();
    // The same answer that would give a finished card, a stop report and a 3 s timer in a live
    // flow gives none of them after the dismiss.
    companion->answerKill(reportOf(Outcome::terminated));
    EXPECT_EQ(coordinator.phase(), Phase::idle());
    EXPECT_TRUE(stopped.empty());
    EXPECT_TRUE(schedule.timers.empty());

    // The same server again, sent again; the first flow's answers come in last.
    reachConfirming(node);
    // Both flows stop the same server, so its id cannot tell their answers apart. Index 0 is the
    // dismissed flow's request and index 1 the current one's: the timeout for 0 leaves working as
    // it is, and the answer for 1 moves it to askForce.
    coordinator.confirm(false);
    ASSERT_EQ(companion->kills.size(), 2u);
    companion->answerKill(CompanionFailure::timedOut(), 0);
    EXPECT_EQ(coordinator.phase(), Phase::working(false));
    companion->answerKill(reportOf(Outcome::stillRunning), 1);
    EXPECT_EQ(coordinator.phase().kind, Kind::askForce);
}

TEST_F(KillCoordinatorTest, AStopFromOutsideCountsAsTheUsersOwnAndLeavesThePanelAlone) {
    reachConfirming(appServer());
    // A copy, taken before the first outside stop. The panel's card is about the editor while
    // stopNow stops `node`, so any mix-up of the two flows would show.
    const Phase onPanel = coordinator.phase();
    struct Case {
        CompanionKillAnswer answer;
        bool countsAsStopped;
    } cases[] = {
        {reportOf(Outcome::terminated), true},
        {reportOf(Outcome::respawned), true},
        {reportOf(Outcome::stillRunning), false},
        {CompanionFailure::timedOut(), false},
        {CompanionFailure::notInstalled(), false},
    };
    for (const auto& c : cases) {
        stopped.clear();
        std::vector<CompanionKillAnswer> answers;
        // The request is out when stopNow returns, with no status request or confirmation first.
        // The callback holds `answers` by reference, which is fine because the answer is given
        // within the same round.
        coordinator.stopNow(node, true, [&](const CompanionKillAnswer& answer) { answers.push_back(answer); });
        ASSERT_EQ(companion->kills.back().serverID, node.id);
        EXPECT_TRUE(companion->kills.back().force);
        companion->answerKill(c.answer);
        EXPECT_EQ(answers, std::vector{c.answer}) << "the caller hears every answer";
        EXPECT_EQ(stopped, c.countsAsStopped ? std::vector{node} : std::vector<Server>{});
        EXPECT_EQ(coordinator.phase(), onPanel) << "the panel's own flow goes on untouched";
    }
}

// A stop request counts from when it is sent until its answer comes, even
// when its flow was dismissed meanwhile.
TEST_F(KillCoordinatorTest, APortIsBeingStoppedWhileItsRequestIsOut) {
    reachConfirming(node);
    // Confirming alone sends nothing, so the port is not counted yet.
    EXPECT_TRUE(coordinator.portsBeingStopped().empty());
    coordinator.confirm(false);
    EXPECT_EQ(coordinator.portsBeingStopped(), std::multiset<std::uint16_t>{3000});
    coordinator.dismiss();
    EXPECT_EQ(coordinator.portsBeingStopped(), std::multiset<std::uint16_t>{3000});
    // The answer of a dismissed flow still takes the port off, although it no longer moves the
    // panel.
    companion->answerKill(reportOf(Outcome::terminated));
    EXPECT_TRUE(coordinator.portsBeingStopped().empty());
}

// Cards that wait for the user about a server no longer listed go; a flow
// waiting for an answer and a report of what happened stay.
TEST_F(KillCoordinatorTest, ACardAboutAServerNoLongerListedGoes) {
    Server init = testing::makeServer(22, 1, "systemd");
    struct Case {
        const char* what;
        std::function<void()> reach;
        bool goes;
    } cases[] = {
        {"blocked", [&] { coordinator.request(init, PanelSurface::popover); }, true},
        {"needs the Companion",
         [&] {
             coordinator.request(node, PanelSurface::popover);
             companion->answerStatus(CompanionAvailability::notInstalled());
         },
         true},
        {"confirming", [&] { reachConfirming(node); }, true},
        {"ask to force",
         [&] {
             reachConfirming(node);
             coordinator.confirm(false);
             companion->answerKill(reportOf(Outcome::stillRunning));
         },
         true},
        {"checking", [&] { coordinator.request(node, PanelSurface::popover); }, false},
        {"working",
         [&] {
             // The request stays unanswered for the rest of the test. The next case's answerKill
             // takes the last request, so it does not answer this one by mistake.
             reachConfirming(node);
             coordinator.confirm(false);
         },
         false},
        {"finished",
         [&] {
             reachConfirming(node);
             coordinator.confirm(false);
             companion->answerKill(reportOf(Outcome::respawned));
         },
         false},
    };
    for (const auto& c : cases) {
        // Needed before each case because checking and working ignore a new request: after
        // "working", the "finished" case could not start otherwise.
        coordinator.dismiss();
        c.reach();
        const Phase reached = coordinator.phase();
        // Lists both servers, since the blocked case is about `init` and the others are about
        // `node`.
        coordinator.serversSeen({node, init});
        EXPECT_EQ(coordinator.phase(), reached) << c.what << ": the server is still listed";
        // Port 3000 is still served, but by pid 4343 instead of 4242. That is another server, so a
        // card about `node` has to go even though its port is in use.
        coordinator.serversSeen({testing::makeServer(3000, 4343)});
        EXPECT_EQ(coordinator.phase().kind == Kind::idle, c.goes) << c.what;
        EXPECT_EQ(coordinator.hasTarget(), !c.goes) << c.what;
    }
}

}  // namespace
}  // namespace lanternfig
