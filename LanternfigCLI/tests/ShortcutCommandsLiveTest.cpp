// The real `lanternfig` program against listeners this test started and a
// real Companion. Root's processes are protected, so as root a stop is
// refused; scripts/test-unprivileged.sh runs these tests again as an
// unprivileged user, where the stop goes through. A question about one port
// probes that port alone, so other programs' listeners are never contacted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "Companion/CompanionExchange.h"
#include "Shortcuts/ServerService.h"
#include "testing/ChildProcess.h"
#include "testing/FakeOpener.h"
#include "testing/LanternfigTool.h"
#include "testing/PythonHttpServer.h"
#include "testing/RealCompanion.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::ChildProcess;
using testing::ListenerProcess;
using testing::PythonHttpServer;

// Standard output and error together.
testing::ToolRun lanternfig(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    return testing::runLanternfig(std::move(arguments), std::move(environment));
}

std::string cliPortText(std::uint16_t port) { return std::to_string(port); }

// A port nothing listens on now.
std::uint16_t unusedPort() {
    auto listener = ListenerProcess::start({});
    return listener.port();  // closed again once the listener ends
}

TEST(ShortcutCommandsLive, InUseAnswersForListenersOfEveryKind) {
    auto listener = ListenerProcess::start({});
    auto inUse = lanternfig({"in-use", cliPortText(listener.port())});
    EXPECT_EQ(inUse.status, 0);
    EXPECT_EQ(inUse.output, "Yes, something is listening on port " + cliPortText(listener.port()) + ".\n");

    // Two programs on one port, on two loopback addresses.
    auto second = ListenerProcess::start({"--listen", "127.0.0.2", "--port", cliPortText(listener.port())});
    EXPECT_EQ(lanternfig({"in-use", cliPortText(listener.port())}).status, 0);
    auto ambiguous = lanternfig({"stop", "--yes", "--no-probe", cliPortText(listener.port())});
    EXPECT_EQ(ambiguous.status, 1);
    EXPECT_EQ(ambiguous.output, "2 programs are listening on port " + cliPortText(listener.port()) +
                                    ". Open Lanternfig to choose.\n");

    std::uint16_t port = unusedPort();
    auto free = lanternfig({"in-use", cliPortText(port)});
    EXPECT_EQ(free.status, 1);
    EXPECT_EQ(free.output, "No, port " + cliPortText(port) + " is free.\n");
    EXPECT_EQ(lanternfig({"stop", "--yes", "--no-probe", cliPortText(port)}).status, 4);
}

TEST(ShortcutCommandsLive, OpenHandsTheProbedAddressToTheBrowser) {
    PythonHttpServer web;
    ASSERT_NE(web.port, 0);
    testing::FakeOpener opener;
    auto opened = lanternfig({"open", cliPortText(web.port)}, {"PATH=" + opener.path() + ":/usr/bin:/bin"});
    EXPECT_EQ(opened.status, 0) << opened.output;
    EXPECT_EQ(opened.output, "Opened http://localhost:" + cliPortText(web.port) + ".\n");
    EXPECT_EQ(opener.opened(), "http://localhost:" + cliPortText(web.port) + "\n");

    auto listener = ListenerProcess::start({});
    auto plain = lanternfig({"open", cliPortText(listener.port())}, {"PATH=" + opener.path() + ":/usr/bin:/bin"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.output, "Port " + cliPortText(listener.port()) + " isn't a web server, so there's nothing to open.\n");

    // Without xdg-open the user learns what is missing, not only that it failed.
    testing::TemporaryFolder emptyBin;
    auto missing = lanternfig({"open", cliPortText(web.port)}, {"PATH=" + emptyBin.path().string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "Couldn't open http://localhost:" + cliPortText(web.port) +
                                  ": no program to open web addresses was found (xdg-open is not installed).\n");
}

TEST(ShortcutCommandsLive, CopyWithoutTheApplicationSaysSo) {
    auto copy = lanternfig({"copy", "3000"});
    EXPECT_EQ(copy.status, 1);
    EXPECT_TRUE(copy.output.starts_with("Lanternfig isn't running.")) << copy.output;
}

class StopCommandLive : public ::testing::Test {
protected:
    void SetUp() override { companion.start(); }

    testing::RealCompanion companion;
};

TEST_F(StopCommandLive, WithoutATerminalNothingIsStoppedUnlessYes) {
    auto listener = ListenerProcess::start({});
    const std::string port = cliPortText(listener.port());
    auto unattended = lanternfig({"stop", "--no-probe", port}, companion.environment());
    if (::geteuid() == 0) {
        EXPECT_EQ(unattended.status, 3);
        EXPECT_EQ(unattended.output, "Lanternfig won't stop that: This process is owned by root.\n");
        return;
    }
    EXPECT_EQ(unattended.status, 3);
    EXPECT_EQ(unattended.output, "lanternfig stop: not stopping without a yes; run it in a terminal, or pass --yes\n");
    EXPECT_EQ(::kill(listener.pid(), 0), 0) << "the listener must still run";

    auto stopped = lanternfig({"stop", "--yes", "--no-probe", port}, companion.environment());
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_TRUE(stopped.output.starts_with("Stopped lanternfig-test-")) << stopped.output;
    EXPECT_TRUE(stopped.output.ends_with("Port " + port + " is free.\n")) << stopped.output;
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);
}

// The Companion quits while it waits for a server that ignores the polite
// stop: the connection closes without an answer, and the user learns that
// rather than "protocol error: closed".
TEST_F(StopCommandLive, AStopCutShortByTheCompanionQuittingSaysSo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are protected before the Companion is asked";
    auto listener = ListenerProcess::start({"--report-term"});
    auto stop = ChildProcess::start(
        {testing::binDir() + "/lanternfig", "stop", "--yes", "--no-probe", cliPortText(listener.port())},
        {true, companion.environment()});
    // The Companion has signalled it and waits for it to exit.
    ASSERT_EQ(listener.process.readLine(std::chrono::seconds(20)), "term");
    companion.stop();
    std::string output = stop.readAll();
    EXPECT_EQ(stop.wait(), 1);
    EXPECT_EQ(output, std::string(CompanionExchange::closedBeforeAnswer) + "\n");
    EXPECT_EQ(::kill(listener.pid(), 0), 0) << "the listener ignored the stop and runs on";
}

// The Companion started while the session's runtime folder was not private
// yet and serves in its state folder; the tool, run once the folder is
// private, looks there first and finds it behind.
TEST(StopCommandWithCompanionInItsStateFolderLive, FindsItAndStops) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are protected before the Companion is asked";
    testing::RealCompanion companion(testing::RealCompanion::Runtime::readableByOthers);
    companion.start();
    companion.makeRuntimePrivate();
    auto listener = ListenerProcess::start({});
    auto stopped = lanternfig({"stop", "--yes", "--no-probe", cliPortText(listener.port())}, companion.environment());
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_TRUE(stopped.output.ends_with("Port " + cliPortText(listener.port()) + " is free.\n")) << stopped.output;
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);
}

TEST(StopCommandWithoutCompanionLive, SaysTheCompanionIsMissing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are protected before the Companion is asked";
    testing::TemporaryFolder runtime;
    auto listener = ListenerProcess::start({});
    auto missing = lanternfig({"stop", "--yes", "--no-probe", cliPortText(listener.port())},
                              {"XDG_RUNTIME_DIR=" + runtime.path().string()});
    EXPECT_EQ(missing.status, 5);
    EXPECT_EQ(missing.output, std::string(ServerService::noCompanionText) + "\n");
    // What to do about it, not only that it failed.
    EXPECT_NE(missing.output.find("Start lanternfig-companion"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace lanternfig
