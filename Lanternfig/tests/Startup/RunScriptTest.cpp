// `make run`'s start-up script, run for real with the real Companion. The
// script's last step, the tray application, is a stand-in here that notes its
// pid and then waits without ever reaping a child, as the application does;
// no desktop starts. Runs on the private session bus of its ctest entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "Bus/PrivateBus.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

// Polls `done` every 50 ms for up to `seconds`.
template <typename Done>
bool within(double seconds, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The pid of whoever serves the socket, or nothing when no one does.
std::optional<pid_t> servingPid(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    std::optional<pid_t> pid;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
        pid = credentials.pid;
    }
    ::close(fd);
    return pid;
}

pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream rest(text.substr(text.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

class SessionBusRunScript : public ::testing::Test {
protected:
    void SetUp() override {
        LANTERNFIG_REQUIRE_PRIVATE_BUS();
        fs::create_directories(root.path() / "bin");
        fs::create_symlink(testing::binDir() + "/lanternfig-companion", root.path() / "bin/lanternfig-companion");
        const fs::path app = root.path() / "bin/lanternfig-app";
        std::ofstream(app) << "#!/bin/sh\necho $$ >> \"$RUN_SCRIPT_TEST_APPS\"\nexec sleep 300\n";
        fs::permissions(app, fs::perms::owner_all);
        fs::create_directories(root.path() / "run");
        fs::permissions(root.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root.path() / "config/lanternfig");
        fs::create_directories(root.path() / "home");
        // Not the first launch ever: no window, no login item.
        std::ofstream(root.path() / "config/lanternfig/companion.json") << R"({"welcomed":true})";
    }

    void TearDown() override {
        for (pid_t pid : companions) ::kill(pid, SIGTERM);  // started by the script for this test
        for (auto& app : apps) ::kill(app.pid(), SIGTERM);  // the script's own process, our child
        apps.clear();
    }

    std::string socketPath() const { return (root.path() / "run/lanternfig/companion.sock").string(); }

    // Runs the script until it has become the application; that one's pid.
    pid_t runScript() {
        const std::size_t before = appPids().size();
        apps.push_back(ChildProcess::start(
            {std::string(LANTERNFIG_SOURCE_DIR) + "/scripts/run.sh"},
            {true,
             {"BUILD_DIR=" + root.path().string(), "DISPLAY=:lanternfig-test", "WAYLAND_DISPLAY=",
              "XDG_RUNTIME_DIR=" + (root.path() / "run").string(),
              "XDG_CONFIG_HOME=" + (root.path() / "config").string(), "HOME=" + (root.path() / "home").string(),
              "QT_QPA_PLATFORM=offscreen", "QT_QUICK_BACKEND=software",
              "RUN_SCRIPT_TEST_APPS=" + (root.path() / "apps").string()}}));
        EXPECT_TRUE(within(30, [&] { return appPids().size() > before; })) << "the script never started the app";
        auto pids = appPids();
        return pids.size() > before ? pids.back() : 0;
    }

    std::vector<pid_t> appPids() const {
        std::ifstream in(root.path() / "apps");
        std::vector<pid_t> pids;
        for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
        return pids;
    }

    // The Companion serving the socket, once it does.
    std::optional<pid_t> companion() {
        std::optional<pid_t> pid;
        within(10, [&] { return (pid = servingPid(socketPath())).has_value(); });
        if (pid) companions.push_back(*pid);
        return pid;
    }

    testing::TemporaryFolder root;
    std::vector<ChildProcess> apps;
    std::vector<pid_t> companions;
};

TEST_F(SessionBusRunScript, StartsADetachedCompanionAndAnotherOnceItWasKilled) {
    const pid_t firstApp = runScript();
    ASSERT_GT(firstApp, 0);
    auto first = companion();
    ASSERT_TRUE(first.has_value()) << "no Companion serves after the first run";
    EXPECT_EQ(::getsid(*first), *first) << "the Companion leads a session of its own";
    EXPECT_NE(parentOf(*first), firstApp) << "the application is not the Companion's parent";

    // Killed, it leaves its socket file behind, and nobody listens there.
    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    ASSERT_TRUE(within(10, [&] { return !servingPid(socketPath()); }));
    ASSERT_TRUE(fs::exists(socketPath()));

    ASSERT_GT(runScript(), 0);
    auto second = companion();
    ASSERT_TRUE(second.has_value()) << "the second run started no Companion";
    EXPECT_NE(*second, *first);

    // While it runs, a third run leaves it alone.
    ASSERT_GT(runScript(), 0);
    EXPECT_EQ(servingPid(socketPath()), second);
}

}  // namespace
}  // namespace lanternfig
