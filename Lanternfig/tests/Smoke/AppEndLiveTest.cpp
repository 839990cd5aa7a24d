// How the real lanternfig-app ends on SIGTERM when its GUI thread is held
// up: here by an X server of the test's own that stops answering, as a
// server busy with another client's grab would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::ChildProcess;

std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) return line.substr(name.size() + 1);
    }
    return {};
}

// It has blocked the termination signals: from now on SIGTERM waits for it
// to read the signal instead of ending it outright.
bool blocksTermination(pid_t pid) {
    const std::string mask = statusField(pid, "SigBlk");
    return !mask.empty() && (std::stoull(mask, nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
}

// It has exited and waits to be reaped (our own child).
bool exited(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto end = text.rfind(')');
    return text.empty() || (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'Z');
}

template <typename Condition>
bool within(std::chrono::seconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Stops a child of the test (SIGSTOP) for as long as it lives, and on every
// way out of the test, a failed ASSERT included, resumes it and ends it.
class StoppedChild {
public:
    explicit StoppedChild(pid_t pid) : pid_(pid), stopped_(::kill(pid, SIGSTOP) == 0) {}
    StoppedChild(const StoppedChild&) = delete;
    StoppedChild& operator=(const StoppedChild&) = delete;
    ~StoppedChild() {
        resume();
        ::kill(pid_, SIGTERM);
    }
    bool stopped() const { return stopped_; }
    void resume() const { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_;
    bool stopped_;
};

TEST(AppEndLive, ASigtermEndsItWhileItsXServerDoesNotAnswer) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "SKIPPED LOUDLY: Xvfb is not installed";
    auto x = ChildProcess::start({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    auto display = x.readLine();
    ASSERT_TRUE(display) << "Xvfb did not start";
    const StoppedChild silent(x.pid());  // our own child: it answers nothing from now on
    ASSERT_TRUE(silent.stopped());

    testing::TemporaryFolder home;
    auto app = ChildProcess::start(
        {testing::binDir() + "/lanternfig-app"},
        {true,
         {"DISPLAY=:" + *display, "QT_QPA_PLATFORM=xcb", "HOME=" + home.folder("home"),
          "XDG_CONFIG_HOME=" + home.folder("config"), "XDG_DATA_HOME=" + home.folder("data"),
          "XDG_STATE_HOME=" + home.folder("state"), "XDG_RUNTIME_DIR=" + home.folder("runtime"),
          // No session bus: nothing here may reach an application the user runs.
          "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/lanternfig-test-bus"}});
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] { return blocksTermination(app.pid()) || exited(app.pid()); }));
    ASSERT_FALSE(exited(app.pid())) << "it ended before it blocked SIGTERM, with status " << app.wait() << ":\n"
                                    << app.readAll();

    ::kill(app.pid(), SIGTERM);
    const bool ended = within(std::chrono::seconds(20), [&] { return exited(app.pid()); });
    silent.resume();
    EXPECT_TRUE(ended) << "still running with its X server silent";
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
}  // namespace lanternfig
