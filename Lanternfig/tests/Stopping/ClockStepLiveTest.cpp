// Stops after the wall clock was stepped. The kernel's boot time in
// /proc/stat moves with such a step, so a Companion that read it before and a
// program started after it see every process start at another time of day.
// The test runs in a mount namespace of its own where a copy of /proc/stat
// stands in for the real one, and moves the copy's boot time as a step would.
//
// Root's processes are protected, so as root nothing would be stopped;
// scripts/test-unprivileged.sh runs this test as an unprivileged user, which
// a user namespace lets mount the copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Model/LiveModel.h"
#include "Stopping/CompanionClient.h"
#include "Stopping/EventLoop.h"
#include "Stopping/KillCoordinator.h"
#include "testing/LanternfigTool.h"
#include "testing/PrivateNamespaces.h"
#include "testing/RealCompanion.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::ListenerProcess;
using testing::RealCompanion;
using Kind = KillCoordinator::Phase::Kind;

// Set in the copy of the test that runs inside the namespaces: its folder.
constexpr const char* insideVariable = "LANTERNFIG_CLOCK_STEP_FOLDER";

// The copy of /proc/stat mounted over the real one; stepping the clock
// rewrites its "btime" line in place (the mount follows the file, not its name).
class BootTimeCopy {
public:
    explicit BootTimeCopy(fs::path file) : file_(std::move(file)) {
        std::ifstream real("/proc/stat");
        text_ = std::string((std::istreambuf_iterator<char>(real)), {});
        write();
    }
    // Empty when mounted; else why not.
    std::string mount() const {
        if (::mount(file_.c_str(), "/proc/stat", nullptr, MS_BIND, nullptr) == 0) return {};
        return std::string("mount --bind over /proc/stat: ") + std::strerror(errno);
    }
    void step(long seconds) {
        const auto start = text_.find("\nbtime ") + 7;
        const auto end = text_.find('\n', start);
        const long bootTime = std::stol(text_.substr(start, end - start));
        text_.replace(start, end - start, std::to_string(bootTime + seconds));
        write();
    }

private:
    void write() const { std::ofstream(file_, std::ios::trunc) << text_; }

    fs::path file_;
    std::string text_;
};

// What `lanternfig list --json` reports of the server on `port`.
Json reportedOn(std::uint16_t port, const RealCompanion& companion) {
    auto listed = testing::runLanternfig({"list", "--json", "--all", "--no-probe"}, companion.environment(), false);
    EXPECT_EQ(listed.status, 0) << listed.output;
    const Json report = Json::parse(listed.output);
    for (const auto& server : report["servers"]) {
        if (server["port"] == port) return server;
    }
    ADD_FAILURE() << "port " << port << " is not in the report: " << listed.output;
    return Json::object();
}

TEST(ClockStepLive, StopsWorkAndServersKeepTheirIdsAfterTheBootTimeMoves) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are protected before the Companion is asked";
    const char* inside = std::getenv(insideVariable);
    if (!inside) {
        return testing::runAgainInPrivateNamespaces(insideVariable, "ClockStepLive.*",
                                                    {"--user", "--map-current-user", "--keep-caps", "--mount"});
    }
    const fs::path work = inside;
    BootTimeCopy stat(work / "stat");
    if (auto why = stat.mount(); !why.empty()) {
        std::ofstream(work / "skipped") << why << "\n";
        GTEST_SKIP() << why;
    }

    RealCompanion companion;
    companion.start();
    auto first = ListenerProcess::start({});
    auto second = ListenerProcess::start({});
    auto third = ListenerProcess::start({});
    const Json before = reportedOn(second.port(), companion);

    // The Companion's first stop reads the boot time, before the step.
    auto stopped = testing::runLanternfig({"stop", "--yes", "--no-probe", std::to_string(first.port())},
                                          companion.environment());
    ASSERT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_EQ(first.process.wait(), 128 + SIGTERM);

    stat.step(28);
    // Shown times follow the clock; the server's id does not move.
    const Json after = reportedOn(second.port(), companion);
    EXPECT_EQ(after["id"], before["id"]);
    EXPECT_EQ(after["process"]["startTime"].get<std::uint64_t>(),
              before["process"]["startTime"].get<std::uint64_t>() + 28);

    stopped = testing::runLanternfig({"stop", "--yes", "--no-probe", std::to_string(second.port())},
                                     companion.environment());
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_EQ(stopped.output, "Stopped lanternfig-test-listener (pid " + std::to_string(second.pid()) + "). Port " +
                                  std::to_string(second.port()) + " is free.\n");

    // The application, started after the step, stops through the same Companion.
    testing::LiveModel live(std::make_shared<CompanionClient>(CompanionConnection(companion.socketPath())));
    live.start();
    auto server = live.listed(third);
    ASSERT_TRUE(server);
    KillCoordinator& coordinator = live.model->kill();
    coordinator.request(*server, PanelSurface::popover);
    ASSERT_TRUE(testing::processEventsUntil([&] { return coordinator.phase().kind == Kind::confirming; }))
        << coordinator.phaseName().toStdString();
    coordinator.confirm(false);
    ASSERT_TRUE(testing::processEventsUntil([&] { return coordinator.phase().kind == Kind::finished; }, 30))
        << coordinator.phaseName().toStdString();
    EXPECT_EQ(coordinator.phaseOutcome().toStdString(), "terminated") << coordinator.phaseText().toStdString();
    EXPECT_EQ(third.process.wait(), 128 + SIGTERM);

    // Another step while the application runs: its servers neither leave nor come.
    auto stays = ListenerProcess::start({});
    live.pass();
    auto seen = live.listed(stays);
    ASSERT_TRUE(seen);
    stat.step(-90);
    live.pass();
    auto stillSeen = live.listed(stays);
    ASSERT_TRUE(stillSeen);
    EXPECT_EQ(stillSeen->id, seen->id);
    EXPECT_EQ(stillSeen->firstSeen, seen->firstSeen) << "tracked as the same server";
    EXPECT_TRUE(live.about(stays.port()).empty());
    for (const auto& gone : live.model->recentlyGone()) EXPECT_NE(gone.endpoint.port, stays.port());
}

}  // namespace
}  // namespace lanternfig
