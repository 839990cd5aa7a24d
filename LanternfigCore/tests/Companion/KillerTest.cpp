/*
 * Drives the Killer through scripted scans, process lookups, signals and a clock, so each outcome
 * is reached without touching a real process or waiting in real time. A FakeWorld holds the script
 * and records what the Killer did with it; the Killer it builds calls back into that same object.
 * A kill goes from the lookup scan through the protection rules and the identity re-check to the
 * signal, then the grace wait, then the settle scans that look for a replacement on the port.
 * Tests must change the script before calling kill, and read the counters afterwards.
 */
#include "Companion/Killer.h"
#include "SocketTable/SocketTableError.h"
#include "testing/KillPrinting.h"
#include "testing/Servers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <stdexcept>

namespace lanternfig {
namespace {

// The user the policy is built for. Processes made below belong to it unless a case passes another
// uid, such as 0 for root.
constexpr std::uint32_t me = 1000;
constexpr std::int32_t companionPid = 900;
// A fixed start makes elapsed times and first-seen stamps exact. The servers below are built from
// it, so it has to stay above them: constants in one file are initialised in order.
const Timestamp startOfCall = Timestamp::fromSeconds(1'700'000'000);

// `startTime` and `startTicks` get the same number, which lets a case fake a reused pid by
// shifting the ticks alone. The name is what follows the last slash, "/usr/bin/node" giving
// "node", and has to be cut out before the path is moved away.
ProcessIdentity process(std::int32_t pid, std::uint64_t startTime, std::string path, std::uint32_t uid = me) {
    ProcessIdentity p;
    p.pid = pid;
    p.startTime = startTime;
    p.startTicks = startTime;
    p.name = path.substr(path.rfind('/') + 1);
    p.executablePath = std::move(path);
    p.uid = uid;
    return p;
}

Server server(std::uint16_t port, ProcessIdentity p) {
    return testing::makeServer(testing::makeEndpoint(port, Scheme::tcp), std::move(p), ServerState::discovered,
                               startOfCall, startOfCall);
}

// The usual target. `otherOnPort` shares port 3000 and the program but has another pid and a start
// one second after the call began, so it stands for a restarted server.
const Server node = server(3000, process(4242, 1'699'999'000, "/usr/bin/node"));
const Server otherOnPort = server(3000, process(4300, 1'700'000'001, "/usr/bin/node"));
// Listens on a different port, so it must be neither picked as the target nor taken for a
// replacement.
const Server unrelated = server(8080, process(5000, 1'699'990'000, "/usr/bin/python3"));
// A desktop application's server: stopped after a warning that every later report carries.
const Server editor = server(5173, process(4400, 1'699'999'500, "/var/lib/flatpak/app/Editor/x86_64/stable/active/files/bin/editor"));
const std::vector<std::string> editorWarning = {
    "This belongs to the application \u201CEditor\u201D, not a development server. Stopping it may close or break "
    "that app."};

// A scripted process table and clock. Scans answer in order (the last answer
// repeats); a scan without servers throws like an unreadable socket table.
struct FakeWorld {
    // An entry without a value is a scan that fails; an empty vector is a scan that works and
    // finds nothing. The Killer has to tell these apart on its first scan.
    std::vector<std::optional<std::vector<Server>>> scans;
    // What an unreadable scan throws; a plain error when unset.
    std::optional<SocketTableError> scanError;
    std::map<std::int32_t, ProcessIdentity> processes;
    // With 0 the very first check already finds the process gone.
    int aliveChecksBeforeExit = 0;  // -1: never exits
    // The default answer means delivered. An errno means the attempt failed, and a `changed` text
    // means that no attempt was made.
    SignalAttempt sendAnswer;

    int scanCalls = 0;
    int aliveChecks = 0;
    std::vector<std::pair<std::int32_t, int>> sent;
    std::vector<double> sleeps;
    Timestamp now = startOfCall;

    // The process table is filled from the first scan, so by default the re-check finds the same
    // identity the scan reported. Cases then alter one side to make the two disagree.
    explicit FakeWorld(std::vector<Server> listening) : scans{std::move(listening)} {
        for (const auto& s : *scans.front()) processes[s.process.pid] = s.process;
    }

    // The lambdas keep a pointer to this object, so the world must outlive the Killer. Several
    // Killers from one world share its counters and its place in the scan list.
    Killer killer(double grace = 3.0, double settle = 1.5, double poll = 0.1) {
        return Killer{
            ProtectionPolicy{me, companionPid, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/ada"},
            [this] {
                // The index stops at the last entry: with two answers, calls one to four use
                // entries 0, 1, 1, 1. `scans` must never be empty, or size() - 1 would wrap
                // around.
                auto answer = scans[std::min<std::size_t>(scanCalls, scans.size() - 1)];
                ++scanCalls;
                if (!answer && scanError) throw *scanError;
                if (!answer) throw std::runtime_error("socket table unreadable");
                return *answer;
            },
            [this](std::int32_t pid) -> std::optional<ProcessIdentity> {
                auto it = processes.find(pid);
                if (it == processes.end()) return std::nullopt;
                return it->second;
            },
            [this](std::int32_t, std::optional<std::uint64_t>) {
                ++aliveChecks;
                // The counter is raised first, so a value of 3 answers alive on checks one to
                // three and gone on the fourth.
                return aliveChecksBeforeExit < 0 || aliveChecks <= aliveChecksBeforeExit;
            },
            [this](const ProcessIdentity& p, int signal) {
                // Records attempts, not deliveries: EPERM and ESRCH are listed too, but a process
                // found changed is not. This matches when the report carries a signal number.
                if (!sendAnswer.changed) sent.emplace_back(p.pid, signal);
                return sendAnswer;
            },
            [this](double seconds) {
                sleeps.push_back(seconds);
                // Sleeping moves only the scripted clock, so a three-second grace passes at once.
                now = now + seconds;
            },
            grace,
            settle,
            poll,
            [this] { return now; },
        };
    }
};

// What a report names when no server was found: port 0, pid 0 and the name "?".
Server placeholder() {
    return testing::makeServer(testing::makeEndpoint(0, Scheme::tcp, {}), testing::makeProcess(0, "?", std::nullopt),
                               ServerState::discovered, startOfCall, startOfCall);
}

// Each row gives one way through kill() and everything the report must say about it. Refusals by
// the policy come without warnings or a signal, while the editor's warning also stays on reports
// of stops that went stale or failed.
TEST(Killer, EveryOutcome) {
    using R = KillReport::Result;
    struct Case {
        const char* what;
        // Changes the prepared world just before the call; an empty body leaves every step to
        // succeed.
        std::function<void(FakeWorld&)> arrange;
        Server asked;
        bool force;
        R result;
        // False when the failure came before the id was matched, in which case the target must be
        // the placeholder.
        bool foundTarget;
        std::optional<std::int32_t> signal;
        std::vector<std::string> warnings;
    } cases[] = {
        {"first scan fails", [](FakeWorld& w) { w.scans = {std::nullopt}; }, node, false,
         R::failed("could not read the socket table"), false, std::nullopt, {}},
        // Not being able to look is not the server being gone.
        {"out of descriptors while scanning",
         [](FakeWorld& w) {
             w.scans = {std::nullopt};
             w.scanError = SocketTableError::unreadable(EMFILE, "open /proc/4100/fd");
         },
         node, false, R::failed(std::string(Killer::outOfDescriptorsText)), false, std::nullopt, {}},
        {"no server with the id", [](FakeWorld& w) { w.scans = {std::vector{unrelated}}; }, node, false,
         R::stale("That server is no longer running (or its process changed)."), false, std::nullopt, {}},
        {"owned by root", [](FakeWorld&) {}, server(3000, process(4242, 1, "/usr/bin/node", 0)), false,
         R::refused("This process is owned by root."), true, std::nullopt, {}},
        {"the program itself", [](FakeWorld&) {}, server(3000, process(companionPid, 1, "/usr/bin/lf")), false,
         R::refused("This is Lanternfig itself."), true, std::nullopt, {}},
        {"a system program", [](FakeWorld&) {}, server(22, process(700, 1, "/usr/sbin/sshd")), false,
         R::refused("This is part of the operating system (/usr/sbin/sshd)."), true, std::nullopt, {}},
        {"exited before the re-check", [](FakeWorld& w) { w.processes.clear(); }, editor, false,
         R::stale("The process exited just now."), true, std::nullopt, editorWarning},
        {"pid reused by a newer process",
         [](FakeWorld& w) { w.processes[4400].startTicks = *editor.process.startTicks + 7; }, editor, false,
         R::stale("That pid now belongs to a different process."), true, std::nullopt, editorWarning},
        {"pid now runs another program", [](FakeWorld& w) { w.processes[4400].executablePath = "/usr/bin/sleep"; },
         editor, false, R::stale("That pid now runs a different program."), true, std::nullopt, editorWarning},
        {"replaced between re-check and signal",
         [](FakeWorld& w) { w.sendAnswer = {0, "That pid now belongs to a different process."}; }, editor, false,
         R::stale("That pid now belongs to a different process."), true, std::nullopt, editorWarning},
        {"permission denied", [](FakeWorld& w) { w.sendAnswer = {EPERM, std::nullopt}; }, editor, false,
         R::permissionDenied(), true, 15, editorWarning},
        {"other signal error", [](FakeWorld& w) { w.sendAnswer = {EINVAL, std::nullopt}; }, editor, false,
         R::failed("kill failed (errno 22)"), true, 15, editorWarning},
        {"ignores the signal", [](FakeWorld& w) { w.aliveChecksBeforeExit = -1; }, editor, false,
         R::stillRunning(), true, 15, editorWarning},
        {"restarted by a supervisor",
         [](FakeWorld& w) {
             // The lookup uses the scan from the constructor. The first settle scan then finds
             // port 3000 empty and the second finds `otherOnPort`, so one empty scan must not end
             // the watch.
             w.scans.push_back(std::vector{unrelated});
             w.scans.push_back(std::vector{unrelated, otherOnPort});
         },
         node, false, R::respawned(otherOnPort), true, 15, {}},
        {"stopped", [](FakeWorld& w) { w.aliveChecksBeforeExit = 3; }, editor, false, R::terminated(), true, 15,
         editorWarning},
        {"gone before the signal (ESRCH)", [](FakeWorld& w) { w.sendAnswer = {ESRCH, std::nullopt}; }, node, false,
         R::terminated(), true, 15, {}},
        {"forced", [](FakeWorld&) {}, node, true, R::terminated(), true, 9, {}},
    };
    for (const auto& c : cases) {
        // The wanted server is second in the list, so taking the first entry would fail. `arrange`
        // has to run after this, because the constructor fills the tables it edits.
        FakeWorld world({unrelated, c.asked});
        c.arrange(world);
        KillReport report = world.killer().kill(c.asked.id, c.force);

        EXPECT_EQ(report.result, c.result) << c.what;
        EXPECT_EQ(report.target, c.foundTarget ? c.asked : placeholder()) << c.what;
        EXPECT_EQ(report.signal, c.signal) << c.what;
        EXPECT_EQ(report.warnings, c.warnings) << c.what;
        if (c.signal) {
            // Exactly one attempt, to the chosen pid and with the reported number: 15 for a polite
            // stop, 9 for a forced one. A second signal would fail here as well.
            EXPECT_EQ(world.sent, (std::vector<std::pair<std::int32_t, int>>{{c.asked.process.pid, *c.signal}}))
                << c.what;
        } else {
            EXPECT_TRUE(world.sent.empty()) << c.what << ": nothing may be signalled";
        }
    }
}

TEST(Killer, PlaceholderTargetIsPortZeroPidZeroAndAQuestionMark) {
    FakeWorld world({});
    // Moves the clock away from its start, so that the placeholder's first-seen time proves to
    // come from the clock at the call and not from a constant.
    world.now = startOfCall + 12;
    KillReport report = world.killer().kill("0123456789abcdef", false);
    EXPECT_EQ(report.target.endpoint.port, 0);
    EXPECT_EQ(report.target.process.pid, 0);
    EXPECT_EQ(report.target.process.name, "?");
    EXPECT_EQ(report.target.firstSeen, startOfCall + 12);
    EXPECT_EQ(report.target.id, Server::makeID(0, report.target.process));
}

// The first check comes before any sleep, so 3.0 s at 0.1 s per poll makes 30 sleeps and 31
// checks. A grace of 0.25 s is rounded up to three full sleeps and four checks, and a grace of
// zero still checks once.
TEST(Killer, GraceWaitPollsThirtyTimesBeforeGivingUp) {
    struct Case {
        const char* what;
        double grace;
        int checksBeforeExit;
        bool stillRunning;
        int aliveChecks;
        std::size_t sleeps;
    } cases[] = {
        {"never exits", 3.0, -1, true, 31, 30},
        {"already gone after the signal", 3.0, 0, false, 1, 0},
        {"exits after the fifth poll", 3.0, 5, false, 6, 5},
        {"exits at the last poll", 3.0, 30, false, 31, 30},
        {"no grace at all", 0.0, -1, true, 1, 0},
        {"grace not a whole number of polls", 0.25, -1, true, 4, 3},
    };
    for (const auto& c : cases) {
        FakeWorld world({node});
        world.aliveChecksBeforeExit = c.checksBeforeExit;
        // A settle window of 0 scans once without sleeping, so every recorded sleep belongs to the
        // grace wait.
        KillReport report = world.killer(c.grace, 0).kill(node.id, false);
        EXPECT_EQ(report.result.kind == KillReport::Result::Kind::stillRunning, c.stillRunning) << c.what;
        EXPECT_EQ(world.aliveChecks, c.aliveChecks) << c.what;
        ASSERT_EQ(world.sleeps.size(), c.sleeps) << c.what;
        // The last sleep is not shortened either, even when the grace is no multiple of the
        // interval.
        for (double s : world.sleeps) EXPECT_EQ(s, 0.1) << c.what;
    }
}

TEST(Killer, PollIntervalThatIsNotPositiveNeverLoopsForever) {
    // NaN is listed because every ordered comparison with it is false, so a plain test for "zero
    // or less" would let it pass.
    for (double poll : {0.0, -0.1, std::nan("")}) {
        FakeWorld stubborn({node});
        stubborn.aliveChecksBeforeExit = -1;
        EXPECT_EQ(stubborn.killer(3.0, 1.5, poll).kill(node.id, false).result, KillReport::Result::stillRunning());
        // Without a usable interval the process is checked once and given up on, although the
        // grace is three seconds.
        EXPECT_EQ(stubborn.aliveChecks, 1);

        FakeWorld obliging({node});
        EXPECT_EQ(obliging.killer(3.0, 1.5, poll).kill(node.id, false).result, KillReport::Result::terminated());
        EXPECT_EQ(obliging.scanCalls, 2) << "one scan to find the server, one settle scan";
        EXPECT_TRUE(stubborn.sleeps.empty() && obliging.sleeps.empty());
    }
}

TEST(Killer, ElapsedFollowsTheClock) {
    FakeWorld world({node});
    world.aliveChecksBeforeExit = -1;
    // Thirty scripted sleeps of 0.1 s add up to about 3.0 s; the tolerance absorbs the rounding of
    // those additions.
    EXPECT_NEAR(world.killer().kill(node.id, false).elapsed, 3.0, 1e-4);

    FakeWorld quick({node});
    // The process is gone at the first check, so the time comes from the settle watch alone: 15
    // sleeps of 0.1 s.
    EXPECT_NEAR(quick.killer().kill(node.id, false).elapsed, 1.5, 1e-4) << "the settle watch runs its whole window";
}

// The settle watch also scans before its first sleep, so 1.5 s at 0.1 s gives 16 scans and 15
// sleeps. A failed scan counts as nothing seen, and the stopped server's own id is no replacement.
// Any other id on the port is one, even from a different program, and ends the watch at once.
TEST(Killer, SettleWatchScansSixteenTimesAndIgnoresTheOldId) {
    struct Case {
        const char* what;
        double settle;
        std::vector<std::optional<std::vector<Server>>> settleScans;  // the last repeats
        KillReport::Result result;
        int settleScanCount;
    } cases[] = {
        {"port stays free", 1.5, {std::vector<Server>{}}, KillReport::Result::terminated(), 16},
        {"old process still listed under its own id", 1.5, {std::vector{node}}, KillReport::Result::terminated(), 16},
        {"scans fail throughout", 1.5, {std::nullopt}, KillReport::Result::terminated(), 16},
        {"a window of zero scans once", 0.0, {std::vector<Server>{}}, KillReport::Result::terminated(), 1},
        {"replacement after a failed scan and the old id",
         1.5,
         {std::nullopt, std::vector{node}, std::vector{node, otherOnPort}},
         KillReport::Result::respawned(otherOnPort),
         3},
        {"another program on the freed port at the last scan",
         1.5,
         {std::vector<Server>{}, std::vector<Server>{}, std::vector<Server>{}, std::vector<Server>{},
          std::vector<Server>{}, std::vector<Server>{}, std::vector<Server>{}, std::vector<Server>{},
          std::vector<Server>{}, std::vector<Server>{}, std::vector<Server>{}, std::vector<Server>{},
          std::vector<Server>{}, std::vector<Server>{}, std::vector<Server>{},
          std::vector{server(3000, process(4999, 1, "/usr/bin/python3"))}},
         KillReport::Result::respawned(server(3000, process(4999, 1, "/usr/bin/python3"))),
         16},
    };
    for (const auto& c : cases) {
        FakeWorld world({node});
        // Appended behind the constructor's scan, which the lookup uses up; that one is taken off
        // the count below.
        world.scans.insert(world.scans.end(), c.settleScans.begin(), c.settleScans.end());
        KillReport report = world.killer(3.0, c.settle).kill(node.id, false);
        EXPECT_EQ(report.result, c.result) << c.what;
        EXPECT_EQ(world.scanCalls - 1, c.settleScanCount) << c.what;
        // Sleeps lie only between scans: a replacement found at the third scan means two sleeps.
        // The grace wait adds none, as the process is gone at its first check.
        EXPECT_EQ(world.sleeps.size(), static_cast<std::size_t>(c.settleScanCount - 1)) << c.what;
    }
}

// ESRCH is treated as a finished stop, not as an error, so the settle watch still runs and can
// find the restarted server. The report keeps signal 15, since the attempt was made.
TEST(Killer, ProcessGoneAtSignalStillDetectsARespawn) {
    FakeWorld world({node});
    world.sendAnswer = {ESRCH, std::nullopt};
    world.scans.push_back(std::vector{otherOnPort});
    KillReport report = world.killer().kill(node.id, false);
    EXPECT_EQ(report.result, KillReport::Result::respawned(otherOnPort));
    EXPECT_EQ(report.signal, 15);
}

TEST(Killer, FindsTheFirstServerWithTheIdAndComparesExactly) {
    FakeWorld world({unrelated, node});
    std::string upper = node.id;
    // The cast to unsigned char is required, because toupper is undefined for negative char
    // values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(world.killer().kill(upper, false).result.kind, KillReport::Result::Kind::stale);
    // A shortened id must miss as well. The single scripted scan repeats, so this second call
    // searches the same list as the first.
    EXPECT_EQ(world.killer().kill(node.id.substr(0, 8), false).result.kind, KillReport::Result::Kind::stale);
    EXPECT_TRUE(world.sent.empty());
}

// Outcomes that carry a reason return it word for word; the others build their sentence from the
// target's name, pid and port. A respawn names both processes, the stopped one and its
// replacement.
TEST(KillReport, MessagesNameProcessPidAndPort) {
    using R = KillReport::Result;
    struct Case {
        R result;
        std::string message;
    } cases[] = {
        {R::terminated(), "Stopped node (pid 4242). Port 3000 is free."},
        {R::respawned(otherOnPort),
         "Stopped pid 4242, but node (pid 4300) is already listening on :3000. Something is restarting it."},
        {R::stillRunning(), "pid 4242 ignored the request and is still running."},
        {R::permissionDenied(), "The system denied permission to signal pid 4242."},
        {R::refused("This process is owned by root."), "This process is owned by root."},
        {R::stale("The process exited just now."), "The process exited just now."},
        {R::failed("kill failed (errno 22)"), "kill failed (errno 22)"},
    };
    for (const auto& c : cases) {
        // The signal and elapsed time are the same in every row, so differences in the text come
        // from the result alone.
        KillReport report{c.result, node, 15, {}, 1.0};
        EXPECT_EQ(report.message(), c.message);
    }
}

}  // namespace
}  // namespace lanternfig
