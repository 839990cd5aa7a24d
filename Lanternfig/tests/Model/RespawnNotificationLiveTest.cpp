// A supervised server killed from outside and brought back by its
// supervisor between two passes, seen by the application model over the
// machine's real scan: one notification per restart, naming the process that
// was killed and the one that took its place.
#include <gtest/gtest.h>
#include <signal.h>

#include "Model/LiveModel.h"

namespace lanternfig {
namespace {

using testing::ListenerProcess;

// Kills the supervisor's current child (our own grandchild) and waits until
// the supervisor has a new one listening; the new child's pid.
pid_t killAndAwaitRestart(ListenerProcess& supervised, pid_t child) {
    EXPECT_EQ(::kill(child, SIGTERM), 0);
    auto line = supervised.process.readLine(std::chrono::seconds(20));
    EXPECT_TRUE(line && line->starts_with("respawned ")) << line.value_or("<nothing>");
    return line ? std::stoi(line->substr(std::string("respawned ").size())) : 0;
}

std::string titles(const std::vector<NotificationRequest>& requests) {
    std::string text;
    for (const auto& request : requests) text += request.title + ": " + request.body + "\n";
    return text;
}

TEST(RespawnNotificationLive, ASupervisedServerKilledFromOutsideIsToldOnceAsRestarted) {
    auto supervised = ListenerProcess::start({"--respawn"});
    ASSERT_EQ(supervised.children.size(), 1u);
    const std::uint16_t port = supervised.port();
    const pid_t first = supervised.children.front();

    testing::ManualClock clock;
    testing::LiveModel live(nullptr, [&clock] { return clock.now(); });
    live.start();
    ASSERT_TRUE(live.listed(port, first)) << "the supervised child is listed";

    auto restartText = [&](pid_t from, pid_t to) {
        return "lanternfig-test-listener came back with a new process (pid " + std::to_string(from) + " \u2192 " +
               std::to_string(to) + ").";
    };
    const pid_t second = killAndAwaitRestart(supervised, first);
    live.pass();
    ASSERT_TRUE(live.listed(port, second));
    auto told = live.about(port);
    ASSERT_EQ(told.size(), 1u) << titles(told);
    EXPECT_EQ(told[0].title, "Restarted on :" + std::to_string(port));
    EXPECT_EQ(told[0].body, restartText(first, second));

    // Again once the restart's quiet time is over: each restart names the
    // process it replaced, never an older one of the port.
    clock.advance(31);
    const pid_t third = killAndAwaitRestart(supervised, second);
    live.pass();
    ASSERT_TRUE(live.listed(port, third));
    told = live.about(port);
    ASSERT_EQ(told.size(), 2u) << titles(told);
    EXPECT_EQ(told[1].title, "Restarted on :" + std::to_string(port));
    EXPECT_EQ(told[1].body, restartText(second, third));
}

}  // namespace
}  // namespace lanternfig
