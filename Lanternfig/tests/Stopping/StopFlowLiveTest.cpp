// The stop flow end to end: the coordinator and the client against the real
// lanternfig-companion and a listener this test started. Root's processes
// are protected, so as root the flow ends before the Companion is asked;
// scripts/test-unprivileged.sh runs these tests again as an unprivileged
// user, where the stops go through.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "Discovery/Discovery.h"
#include "EventLoop.h"
#include "PhasePrinting.h"
#include "Monitoring/MonitorEngine.h"
#include "Stopping/CompanionClient.h"
#include "Stopping/KillCoordinator.h"
#include "TestSupport/RealCompanion.h"

namespace lanternfig {
namespace {

using Kind = KillCoordinator::Phase::Kind;
using Outcome = CompanionKillResult::Outcome;
using testing::processEventsUntil;

std::optional<Server> scannedServer(const testing::ListenerProcess& listener) {
    for (auto& server : Discovery::scan(Timestamp::now())) {
        if (server.endpoint.port == listener.port() && server.process.pid == listener.pid()) return server;
    }
    return std::nullopt;
}

bool waitForPhase(const KillCoordinator& coordinator, Kind kind) {
    return processEventsUntil([&] { return coordinator.phase().kind == kind; }, 30);
}

// The application's side of a stop, as the model wires it: a stopped port is
// kept out of the notifications and the next pass runs at once.
class StopFlowLive : public ::testing::Test {
protected:
    void SetUp() override {
        companion.start();
        client = std::make_shared<CompanionClient>(CompanionConnection(companion.socketPath()));
        coordinator = std::make_unique<KillCoordinator>(client, ProtectionPolicy::current());
        coordinator->onStopped = [this](const Server& server) {
            recentlyStopped.insert(server.endpoint.port);
            passAsked = true;
        };
        pass();  // the baseline
    }

    MonitorEngine::Output pass() {
        return engine.ingest(Discovery::scan(Timestamp::now()), Timestamp::now(), ListOptions{.showNonWeb = true},
                             NotificationSettings{true, true, true, true}, recentlyStopped);
    }

    // Request and confirm a stop of `server`; the phase the answer led to.
    Kind requestAndConfirm(const Server& server) {
        coordinator->request(server, PanelSurface::popover);
        EXPECT_TRUE(waitForPhase(*coordinator, Kind::confirming)) << coordinator->phaseName().toStdString();
        coordinator->confirm(false);
        EXPECT_EQ(coordinator->phase(), KillCoordinator::Phase::working(false));
        processEventsUntil([&] { return coordinator->phase().kind != Kind::working; }, 30);
        return coordinator->phase().kind;
    }

    testing::RealCompanion companion;
    std::shared_ptr<CompanionClient> client;
    std::unique_ptr<KillCoordinator> coordinator;
    MonitorEngine engine{120};
    std::set<std::uint16_t> recentlyStopped;
    bool passAsked = false;
};

TEST_F(StopFlowLive, AStoppedServerLeavesTheListWithoutANotification) {
    auto listener = testing::ListenerProcess::start({});
    auto server = scannedServer(listener);
    ASSERT_TRUE(server.has_value());
    pass();

    if (::geteuid() == 0) {
        coordinator->request(*server, PanelSurface::popover);
        EXPECT_EQ(coordinator->phase(), KillCoordinator::Phase::blocked("This process is owned by root."));
        return;
    }
    ASSERT_EQ(requestAndConfirm(*server), Kind::finished) << coordinator->phaseText().toStdString();
    EXPECT_EQ(coordinator->phaseOutcome(), "terminated");
    EXPECT_TRUE(passAsked);
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);

    auto next = pass();
    for (const auto& listed : next.all) EXPECT_NE(listed.id, server->id) << "still listed";
    for (const auto& request : next.notifications) {
        EXPECT_NE(request.port, std::optional<std::uint16_t>(server->endpoint.port)) << request.title;
    }
    // The card goes by itself after its 3 s.
    EXPECT_TRUE(waitForPhase(*coordinator, Kind::idle));
}

TEST_F(StopFlowLive, AServerThatIgnoresTheStopIsForced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are never stopped; runs as an unprivileged user";
    auto listener = testing::ListenerProcess::start({"--ignore-term"});
    auto server = scannedServer(listener);
    ASSERT_TRUE(server.has_value());

    ASSERT_EQ(requestAndConfirm(*server), Kind::askForce) << coordinator->phaseText().toStdString();
    coordinator->confirm(true);
    ASSERT_TRUE(processEventsUntil([&] { return coordinator->phase().kind == Kind::finished; }, 30))
        << coordinator->phaseName().toStdString();
    EXPECT_EQ(coordinator->phaseOutcome(), "terminated");
    EXPECT_EQ(listener.process.wait(), 128 + SIGKILL);
}

}  // namespace
}  // namespace lanternfig
