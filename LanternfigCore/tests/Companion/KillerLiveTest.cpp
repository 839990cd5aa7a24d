// Stops real child processes that listen on loopback ports. Root-owned
// processes are protected, so run as root the stops are refused; the suite runs
// again as an unprivileged user (scripts/test-unprivileged.sh). Every process
// signalled here is one this test started.
#include "Companion/Killer.h"
#include "testing/KillPrinting.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "Discovery/Discovery.h"
#include "Processes/ProcessInspector.h"
#include "testing/ChildProcess.h"

namespace lanternfig {
namespace {

using testing::ListenerProcess;
using Kind = KillReport::Result::Kind;

// Runs a fresh scan on each call and returns the first server on `port`, or nothing. With `pid`
// given, both must match, so a listener of some other process on that port is passed over.
std::optional<Server> findServer(std::uint16_t port, std::optional<pid_t> pid = std::nullopt) {
    for (auto& server : Discovery::scan(Timestamp::now())) {
        if (server.endpoint.port == port && (!pid || server.process.pid == *pid)) return server;
    }
    return std::nullopt;
}

// Makes a real TCP connection to 127.0.0.1. The kernel completes the handshake for a listening
// socket even if its process never calls accept, so true means that something listens there, not
// which process it is.
bool acceptsConnections(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// No start time is passed, so this answers for whatever holds the pid. That is enough here: the
// tests ask only before they have waited for their child, and a pid is not reused until then.
bool running(pid_t pid) { return ProcessInspector::isAlive(pid, std::nullopt); }

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would carry on.
#define SKIP_AS_ROOT()                                                                                  \
    if (::geteuid() == 0) GTEST_SKIP() << "root's processes are protected; this runs again as an " \
                                          "unprivileged user"

TEST(KillerLive, PoliteStopEndsTheListenerAndFreesThePort) {
    SKIP_AS_ROOT();
    auto listener = ListenerProcess::start({});
    auto server = findServer(listener.port(), listener.pid());
    ASSERT_TRUE(server);

    // The id from the scan is all that is handed over; the Killer has to find the process again by
    // itself. The last argument, false, asks for SIGTERM instead of SIGKILL.
    KillReport report = Killer::live(3.0, 1.5).kill(server->id, false);

    EXPECT_EQ(report.result, KillReport::Result::terminated()) << report.message();
    EXPECT_EQ(report.signal, SIGTERM);
    EXPECT_EQ(report.target.id, server->id);
    // A child ended by a signal reads as 128 plus its number, here 128 + 15 = 143. An exit of its
    // own accord would give another status, so this shows that the signal did the work.
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);
    EXPECT_FALSE(acceptsConnections(listener.port()));
}

TEST(KillerLive, IgnoredRequestIsStillRunningUntilForced) {
    SKIP_AS_ROOT();
    auto listener = ListenerProcess::start({"--ignore-term"});
    auto server = findServer(listener.port(), listener.pid());
    ASSERT_TRUE(server);

    KillReport polite = Killer::live(3.0, 1.5).kill(server->id, false);
    EXPECT_EQ(polite.result, KillReport::Result::stillRunning()) << polite.message();
    EXPECT_EQ(polite.signal, SIGTERM);
    // The whole grace period is waited out; the upper bound only catches a
    // hang, with room for a loaded machine.
    EXPECT_GE(polite.elapsed, 2.9);
    EXPECT_LT(polite.elapsed, 15.0);
    // The process has to survive the first request, or the forced stop below would have nothing
    // left to prove.
    EXPECT_TRUE(running(listener.pid()));

    // The id from the first scan still fits, because the listener that ignored SIGTERM is the same
    // process with the same start time. SIGKILL cannot be ignored, hence 128 + 9 = 137 below.
    KillReport forced = Killer::live(3.0, 1.5).kill(server->id, true);
    EXPECT_EQ(forced.result, KillReport::Result::terminated()) << forced.message();
    EXPECT_EQ(forced.signal, SIGKILL);
    EXPECT_EQ(listener.process.wait(), 128 + SIGKILL);
    EXPECT_FALSE(acceptsConnections(listener.port()));
}

TEST(KillerLive, ListenerRestartedBySupervisorIsRespawned) {
    SKIP_AS_ROOT();
    auto supervisor = ListenerProcess::start({"--respawn"});
    // The supervisor itself is not the target. Its first child holds the port, so the scan is
    // narrowed to that child's pid.
    const pid_t first = supervisor.children.at(0);
    auto server = findServer(supervisor.port(), first);
    ASSERT_TRUE(server);

    KillReport report = Killer::live(3.0, 1.5).kill(server->id, false);

    ASSERT_EQ(report.result.kind, Kind::respawned) << report.message();
    // Read only once the report says respawned, as by then a second listener exists. The new pid
    // is taken from the text after the first space, so a line "word 4321" would yield 4321.
    auto restarted = supervisor.process.readLine();
    ASSERT_TRUE(restarted);
    const pid_t second = std::stoi(restarted->substr(restarted->find(' ') + 1));
    EXPECT_NE(second, first);
    // `newServer` can be dereferenced because the ASSERT on the kind has already ended the test
    // for every other outcome. The target, in contrast, must still describe the first process.
    EXPECT_EQ(report.result.newServer->process.pid, second);
    EXPECT_EQ(report.result.newServer->endpoint.port, supervisor.port());
    EXPECT_EQ(report.target.process.pid, first);
    EXPECT_EQ(report.signal, SIGTERM);
}

// The listener becomes another program after the scan picked it: same pid,
// not the process the user chose.
TEST(KillerLive, ProcessReplacedAfterTheScanIsStaleAndUntouched) {
    SKIP_AS_ROOT();
    const std::string cat = ::access("/usr/bin/cat", X_OK) == 0 ? "/usr/bin/cat" : "/bin/cat";
    auto listener = ListenerProcess::start({});
    auto server = findServer(listener.port(), listener.pid());
    ASSERT_TRUE(server);

    Killer killer = Killer::live(3.0, 1.5);
    // A copy of the original function is needed, since `killer.scan` is replaced next and calling
    // it from inside its own replacement would recurse without end.
    auto realScan = killer.scan;
    killer.scan = [&] {
        // The list is taken before the exec, so the Killer receives the old program's entry while
        // the pid already runs cat. This places the change exactly between the scan and the check
        // that follows it.
        auto servers = realScan();
        listener.process.send("exec " + cat);
        // Waits up to 500 times 10 ms, about five seconds, for the exec to show. It keeps the pid
        // and the start time, so the executable path is the one thing that gives the change away.
        for (int i = 0; i < 500; ++i) {
            auto now = ProcessInspector::identity(listener.pid());
            if (now && now->executablePath != server->process.executablePath) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return servers;
    };
    KillReport report = killer.kill(server->id, false);

    EXPECT_EQ(report.result, KillReport::Result::stale("That pid now runs a different program."));
    EXPECT_EQ(report.signal, std::nullopt);
    // cat returns 0 at the end of its input, while a signal would have given 128 or more.
    EXPECT_EQ(listener.process.wait(), 0) << "nothing may be signalled";
}

TEST(KillerLive, SignalReachesOnlyTheSameProcess) {
    SKIP_AS_ROOT();
    auto listener = ListenerProcess::start({});
    auto identity = ProcessInspector::identity(listener.pid());
    // Both optional fields must be filled, because the start time is dereferenced below and the
    // path is what the second refusal compares.
    ASSERT_TRUE(identity && identity->startTicks && identity->executablePath);

    // Each altered copy differs from the real identity in a single field, so each refusal can be
    // traced to one check.
    auto olderProcess = *identity;
    *olderProcess.startTicks -= 5;
    auto otherProgram = *identity;
    otherProgram.executablePath = "/usr/bin/other";
    struct Case {
        const char* what;
        ProcessIdentity expected;
        SignalAttempt attempt;
    } refusals[] = {
        {"another start time", olderProcess, {0, "That pid now belongs to a different process."}},
        {"another program", otherProgram, {0, "That pid now runs a different program."}},
    };
    for (const auto& c : refusals) {
        EXPECT_EQ(ProcessSignal::sendToSameProcess(c.expected, SIGTERM, ProcessInspector::identity), c.attempt)
            << c.what;
    }
    EXPECT_TRUE(running(listener.pid())) << "nothing may be signalled";

    // A default SignalAttempt means no errno and no reported change, so the signal was delivered.
    EXPECT_EQ(ProcessSignal::sendToSameProcess(*identity, SIGTERM, ProcessInspector::identity), SignalAttempt{});
    // Waiting also reaps the child. Only then is the pid really gone, which the ESRCH check after
    // it depends on.
    EXPECT_EQ(listener.process.wait(), 128 + SIGTERM);
    EXPECT_EQ(ProcessSignal::sendToSameProcess(*identity, SIGTERM, ProcessInspector::identity),
              (SignalAttempt{ESRCH, std::nullopt}))
        << "a process that is gone reads as ESRCH";
}

TEST(KillerLive, NonPositivePidsAreNeverSignalled) {
    // To kill(), 0 means the caller's whole process group and -1 every process it may signal, so
    // neither may get through.
    for (std::int32_t pid : {0, -1}) {
        ProcessIdentity none;
        none.pid = pid;
        bool inspected = false;
        auto inspect = [&](std::int32_t) -> std::optional<ProcessIdentity> {
            inspected = true;
            return none;
        };
        // Signal 0 only tests for existence, so even a call that slipped through would harm
        // nothing. EINVAL has to come back before the identity is looked up.
        EXPECT_EQ(ProcessSignal::sendToSameProcess(none, 0, inspect), (SignalAttempt{EINVAL, std::nullopt}));
        EXPECT_FALSE(inspected);
    }
}

// As root, our own child is root's; as another user, the listener that the
// unprivileged run starts as root. Either is refused and left alone.
TEST(KillerLive, RootsListenerIsRefused) {
    // Declared outside the branch so that a listener started here lives until the end of the test.
    std::optional<ListenerProcess> ours;
    std::uint16_t port = 0;
    if (::geteuid() == 0) {
        ours.emplace(ListenerProcess::start({}));
        port = ours->port();
    } else if (const char* rootPort = std::getenv("LANTERNFIG_ROOT_LISTENER_PORT")) {
        port = static_cast<std::uint16_t>(std::atoi(rootPort));
    } else {
        GTEST_SKIP() << "no root-owned listener in this run";
    }
    // Searches by port alone, since the pid of a listener started elsewhere is not known here.
    auto server = findServer(port);
    ASSERT_TRUE(server);

    KillReport report = Killer::live(3.0, 1.5).kill(server->id, false);

    EXPECT_EQ(report.result.kind, Kind::refused) << report.message();
    EXPECT_EQ(report.signal, std::nullopt);
    EXPECT_TRUE(acceptsConnections(port));
    // Only a child of this process can be waited for; for the other listener, the open port is the
    // evidence.
    if (ours) {
        EXPECT_EQ(ours->process.wait(), 0) << "nothing may be signalled";
    }
}

}  // namespace
}  // namespace lanternfig
