/*
 * Runs a ServerService whose scanner, Companion, browser opener and clipboard are lambdas that
 * write to the fixture's fields, so no test touches a real socket, process or desktop. A test sets
 * the answers first (servers, companionAnswer, openerWorks), calls the service, then compares the
 * returned value or thrown IntentFailure with the exact sentence a user would get. The recorded
 * calls in scannedFor, stops, opened and copied show what the service passed on, including after a
 * failure.
 */
#include "Shortcuts/ServerService.h"

#include <gtest/gtest.h>

#include "Shortcuts/ShortcutSentences.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using FailureKind = IntentFailure::Kind;
using KillOutcome = CompanionKillResult::Outcome;
using testing::makeServer;

// The failure an operation throws: its kind and sentence.
template <typename Operation>
std::pair<FailureKind, std::string> intentFailureOf(Operation operation) {
    // Only IntentFailure is caught. Another exception type, such as the scanner's runtime_error,
    // leaves this function and fails the test, so the service has to translate what its parts
    // throw.
    try {
        operation();
    } catch (const IntentFailure& failure) {
        return {failure.kind(), failure.message()};
    }
    // The failure must be recorded here because the return value alone is not proof: one row of
    // the stop test expects exactly this pair, kind failed with an empty sentence.
    ADD_FAILURE() << "nothing thrown";
    return {FailureKind::failed, ""};
}

// Each test gets a new instance, so recordings start empty and answers start at their defaults.
// The lambdas capture this and read the fields when called, which lets a test change an answer
// between two calls to the service.
class ServerServiceTest : public ::testing::Test {
protected:
    ServerServiceTest() {
        service.scan = [this](std::optional<std::int64_t> port) {
            scannedFor.push_back(port);
            // An empty optional stands for a scan that failed, while an empty vector is a scan
            // that worked and found nothing. The error text is deliberately technical, so a test
            // would notice it leaking into a sentence.
            if (!servers) throw std::runtime_error("netlink: EACCES");
            return *servers;
        };
        service.companion = [this](const std::string& id, bool force) {
            stops.emplace_back(id, force);
            return companionAnswer;
        };
        // Fixed numbers and a fixed home directory, not those of the account running the tests.
        service.policy = ProtectionPolicy{1000, 99, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/dev"};
        service.openURL = [this](const Url& url) {
            // Recorded before the outcome is chosen, so an attempt that fails is listed too.
            opened.push_back(url.text());
            return openerWorks ? BrowserOpener::Outcome{true, ""}
                               : BrowserOpener::Outcome{false, "Couldn't open " + url.text() + ": no browser."};
        };
        service.copy = [this](const std::string& text) { copied.push_back(text); };
    }

    // The process is called node but the provider is Vite, which lets the expected sentences show
    // that the provider's name is preferred. Each call builds an equal value, so tests compare
    // against a fresh vite() instead of keeping one.
    static Server vite(std::uint16_t port = 5173, std::int32_t pid = 300) {
        Server server = makeServer(port, pid, "node");
        server.provider = testing::makeProvider("Vite");
        return server;
    }

    ServerService service;
    std::optional<std::vector<Server>> servers = std::vector<Server>{};
    CompanionKillAnswer companionAnswer = CompanionFailure::notInstalled();
    std::vector<std::pair<std::string, bool>> stops;
    bool openerWorks = true;
    std::vector<std::string> opened;
    std::vector<std::string> copied;
    std::vector<std::optional<std::int64_t>> scannedFor;
};

TEST_F(ServerServiceTest, AFailedScanFailsEveryQuestionWithOneSentence) {
    servers.reset();
    // The EACCES text of the scanner must not show. Port 80 is in range, so the failures below
    // come from the scan and not from the port check.
    const std::pair<FailureKind, std::string> expected{FailureKind::scanFailed,
                                                       "Lanternfig couldn't read the list of listening ports."};
    EXPECT_EQ(intentFailureOf([&] { service.list(false); }), expected);
    EXPECT_EQ(intentFailureOf([&] { service.isInUse(80); }), expected);
    EXPECT_EQ(intentFailureOf([&] { service.open(80); }), expected);
    EXPECT_EQ(intentFailureOf([&] { service.plan(80); }), expected);
    EXPECT_EQ(intentFailureOf([&] { service.summary(); }), expected);
}

TEST_F(ServerServiceTest, ListsByPortKeepingTheScansOrderOnOnePort) {
    Server plain = makeServer(5432, 7, "postgres", Scheme::tcp);
    Server first = makeServer(3000, 20, "node"), second = makeServer(3000, 21, "bun");
    // Given as 5173, 5432, 3000, 3000, the list must come back as 3000, 3000, 5173, 5432, with pid
    // 20 still ahead of pid 21. Passing false drops the plain TCP listener, and the summary leaves
    // it out as well: it counts 3, not 4.
    servers = std::vector<Server>{vite(), plain, first, second};
    EXPECT_EQ(service.list(true), (std::vector<Server>{first, second, vite(), plain}));
    EXPECT_EQ(service.list(false), (std::vector<Server>{first, second, vite()}));
    EXPECT_TRUE(service.isInUse(5432)) << "a plain TCP listener counts";
    EXPECT_FALSE(service.isInUse(8080));
    EXPECT_EQ(service.summary(), "3 servers: 3000 node, 3000 bun, 5173 Vite");
}

TEST_F(ServerServiceTest, PortLookupSentences) {
    servers = std::vector<Server>{makeServer(3000, 20), makeServer(3000, 21), vite()};
    struct Case {
        // Wide enough to carry 70000 to the range check. In 16 bits it would wrap to 4464 and look
        // like a valid port.
        std::int64_t port;
        FailureKind kind;
        std::string sentence;
    } cases[] = {
        {8080, FailureKind::notRunning, "Nothing is listening on port 8080."},
        {3000, FailureKind::ambiguous, "2 programs are listening on port 3000. Open Lanternfig to choose."},
        {0, FailureKind::invalidPort, "0 isn't a valid port number."},
        {70000, FailureKind::invalidPort, "70000 isn't a valid port number."},
    };
    for (const auto& c : cases) {
        // A free port is an ordinary "no" for isInUse, not a failure, so only the out-of-range
        // rows are expected to throw here.
        if (c.kind == FailureKind::invalidPort) {
            EXPECT_EQ(intentFailureOf([&] { service.isInUse(c.port); }), std::make_pair(c.kind, c.sentence));
        }
        EXPECT_EQ(intentFailureOf([&] { service.lookup(c.port); }), std::make_pair(c.kind, c.sentence)) << c.port;
        EXPECT_EQ(intentFailureOf([&] { service.open(c.port); }), std::make_pair(c.kind, c.sentence)) << c.port;
    }
    EXPECT_EQ(service.lookup(5173), vite());
    // None of the failed open calls above got as far as the browser.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(scannedFor.back(), std::optional<std::int64_t>(5173)) << "a question about one port probes only it";
}

TEST_F(ServerServiceTest, OpenAndCopyTakeTheServersAddress) {
    servers = std::vector<Server>{vite(), makeServer(6379, 8, "redis-server", Scheme::tcp)};
    EXPECT_EQ(service.open(5173), "Opened http://localhost:5173.");
    openerWorks = false;
    EXPECT_EQ(intentFailureOf([&] { service.open(5173); }),
              std::make_pair(FailureKind::openFailed, std::string("Couldn't open http://localhost:5173: no browser.")))
        << "the opener's own sentence";
    // The opener is still set to fail, yet the sentence is about the port: the scheme is checked
    // before the opener is asked.
    EXPECT_EQ(intentFailureOf([&] { service.open(6379); }),
              std::make_pair(FailureKind::notWebServer,
                             std::string("Port 6379 isn't a web server, so there's nothing to open.")));
    // Two entries, one for the success and one for the failed attempt; port 6379 never reached the
    // opener.
    EXPECT_EQ(opened, (std::vector<std::string>{"http://localhost:5173", "http://localhost:5173"}));

    EXPECT_EQ(service.copyAddress(5173), "http://localhost:5173");
    EXPECT_EQ(service.copyAddress(6379), "localhost:6379") << "a plain listener copies host and port";
    EXPECT_EQ(copied, (std::vector<std::string>{"http://localhost:5173", "localhost:6379"}));
}

TEST_F(ServerServiceTest, PlansFollowThePolicy) {
    // Three verdicts from one policy: vite() may be stopped without a warning, the editor with its
    // flatpak path gets one warning, and pid 1 is blocked.
    Server editor = makeServer(5500, 400, "editor");
    editor.process.executablePath = "/var/lib/flatpak/app/Editor/x86_64/stable/active/files/bin/editor";
    Server init = makeServer(22, 1, "systemd");
    servers = std::vector<Server>{vite(), editor, init};

    EXPECT_EQ(service.plan(5173), ServerService::StopPlan::ready(vite(), {}));
    auto warned = service.plan(5500);
    // These two must be ASSERTs, since warnings[0] is read below and would be out of bounds if the
    // list were empty.
    ASSERT_EQ(warned.kind, ServerService::StopPlan::Kind::ready);
    ASSERT_EQ(warned.warnings.size(), 1u);
    // The warning is taken from the plan instead of being spelled out, so this checks how the
    // prompt is put together and not the policy's wording.
    EXPECT_EQ(ShortcutSentences::stopPrompt(editor, 5500, warned.warnings), "Stop editor on port 5500? " + warned.warnings[0]);
    EXPECT_EQ(ShortcutSentences::stopPrompt(vite(), 5173, {}), "Stop Vite on port 5173?");
    auto blocked = service.plan(22);
    EXPECT_EQ(blocked.kind, ServerService::StopPlan::Kind::blocked);
    EXPECT_EQ(ShortcutSentences::wontStop(blocked.reason), "Lanternfig won't stop that: " + blocked.reason);
}

// Every answer of the Companion to a shortcut's stop, and its sentence.
TEST_F(ServerServiceTest, EveryStopAnswerHasItsSentence) {
    // The fixed message shows whose words are used: it comes back for permissionDenied and
    // respawned, while stillRunning and terminated get a sentence built by the service.
    auto report = [](KillOutcome outcome) {
        CompanionKillResult result;
        result.outcome = outcome;
        result.message = "The Companion's own words.";
        return result;
    };
    struct Case {
        CompanionKillAnswer answer;
        // Set when stop must throw, nullopt when it must return an answer. A Companion that did
        // reply can still lead to a throw, as stillRunning does, whereas permissionDenied is
        // returned.
        std::optional<FailureKind> failure;
        std::string sentence;
    } cases[] = {
        {CompanionFailure::refused("Not allowed: who is this"), FailureKind::companionRefused, "Not allowed: who is this"},
        {CompanionFailure::other(""), FailureKind::failed, ""},
        {CompanionFailure::timedOut(), FailureKind::timedOut, "Stopping didn't answer in time."},
        {CompanionFailure::notInstalled(), FailureKind::companionMissing,
         "The Lanternfig Companion isn't running, and stopping servers needs it. Start lanternfig-companion, then "
         "try again."},
        // Named as the question named the server, not as the Companion saw the process.
        {report(KillOutcome::stillRunning), FailureKind::stillRunning,
         "Vite ignored the request and is still running. Use Lanternfig to force-stop it."},
        {report(KillOutcome::terminated), std::nullopt, "Stopped Vite (pid " + std::to_string(vite().process.pid) +
                                                            "). Port 5173 is free."},
        {report(KillOutcome::permissionDenied), std::nullopt, "The Companion's own words."},
        {report(KillOutcome::respawned), std::nullopt, "The Companion's own words."},
    };
    for (const auto& c : cases) {
        companionAnswer = c.answer;
        if (c.failure) {
            EXPECT_EQ(intentFailureOf([&] { service.stop(vite(), false); }), std::make_pair(*c.failure, c.sentence));
        } else {
            auto answer = service.stop(vite(), false);
            EXPECT_EQ(answer.sentence, c.sentence);
            // A row without a failure has to hold a CompanionKillResult, or std::get throws.
            EXPECT_EQ(answer.outcome, std::get<CompanionKillResult>(c.answer).outcome);
        }
    }
    // The Companion is asked by the server's id, and the force flag arrives unchanged.
    EXPECT_EQ(stops.back(), std::make_pair(vite().id, false));
}

TEST_F(ServerServiceTest, TheSummaryNamesTwelveAndCountsTheRest) {
    EXPECT_EQ(service.summary(), "Nothing is running.");
    std::vector<Server> many;
    // Ports run downwards from 4014 to 4001, so the summary has to sort them before it names the
    // first twelve.
    for (std::uint16_t i = 0; i < 14; ++i) many.push_back(makeServer(static_cast<std::uint16_t>(4014 - i), 500 + i));
    many.push_back(makeServer(22, 9, "sshd", Scheme::tcp));
    servers = many;
    std::string summary = service.summary();
    // Ports 4001 to 4012 are named, which leaves 4013 and 4014 as the "2 more". The sshd listener
    // is plain TCP and is not in the count of 14.
    EXPECT_TRUE(summary.starts_with("14 servers: 4001 node, 4002 node, ")) << summary;
    EXPECT_TRUE(summary.ends_with(", 4012 node, and 2 more")) << summary;
}

TEST(ShortcutSentences, InUse) {
    EXPECT_EQ(ShortcutSentences::inUse(3000, true), "Yes, something is listening on port 3000.");
    EXPECT_EQ(ShortcutSentences::inUse(3000, false), "No, port 3000 is free.");
    EXPECT_EQ(ShortcutSentences::copied("localhost:6379"), "Copied localhost:6379");
}

}  // namespace
}  // namespace lanternfig
