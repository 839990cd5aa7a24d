// The port subcommands in-process, over a service whose scan and Companion
// the test plays: usage, help, the stop's confirmation and every exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "Command.h"
#include "ShortcutCommands.h"
#include "Support/LanternfigConstants.h"
#include "testing/Servers.h"

namespace lanternfig::cli {
namespace {

using KillOutcome = CompanionKillResult::Outcome;

// What one in-process run leaves behind. The two streams are kept apart so that a test can also
// check that an error puts nothing on standard output.
struct Printed {
    int status;
    std::string out;
    std::string err;
};

// Goes through `run` with the subcommand as the first argument, so choosing the command is tested
// along with the command itself. Input and the terminal flag keep the defaults of `Streams`.
Printed dispatch(std::vector<std::string> arguments) {
    std::ostringstream out, err;
    int status = run(arguments, Streams{out, err});
    return {status, out.str(), err.str()};
}

TEST(ShortcutCommands, BadInputIsAUsageErrorWithASentence) {
    // `sentence` is only the beginning of the expected error text, so a row may stop before the
    // usage line or include it. The rows cover both ends of the range (0 and 65536), a number too
    // large for 64 bits, and a raw escape byte, which has to come back as visible text rather than
    // reach the terminal.
    struct Case {
        std::vector<std::string> arguments;
        std::string sentence;
    } cases[] = {
        {{"in-use", "0"}, "lanternfig in-use: 0 isn't a valid port number.\nusage: lanternfig in-use PORT\n"},
        {{"in-use", "70000"}, "lanternfig in-use: 70000 isn't a valid port number.\n"},
        {{"in-use", "abc"}, "lanternfig in-use: abc isn't a valid port number.\n"},
        {{"in-use", "-1"}, "lanternfig in-use: -1 isn't a valid port number.\n"},
        {{"in-use", "99999999999999999999999"}, "lanternfig in-use: 99999999999999999999999 isn't a valid port number.\n"},
        {{"in-use"}, "lanternfig in-use: missing PORT\n"},
        {{"open"}, "lanternfig open: missing PORT\nusage: lanternfig open PORT\n"},
        {{"open", "80", "81"}, "lanternfig open: one PORT only, not also \"81\"\n"},
        {{"copy", "\x1b[31m"}, "lanternfig copy: \\x1b[31m isn't a valid port number.\n"},
        {{"stop", "--force", "3000"}, "lanternfig stop: unexpected argument \"--force\"\n"},
        {{"stop", "65536"}, "lanternfig stop: 65536 isn't a valid port number.\nusage: lanternfig stop [--yes] [--no-probe] PORT\n"},
        {{"list", "--summary", "--json"}, "lanternfig list: --summary and --json are two different outputs; choose one\n"},
    };
    for (const auto& c : cases) {
        auto printed = dispatch(c.arguments);
        EXPECT_EQ(printed.status, exitUsage) << c.sentence;
        EXPECT_TRUE(printed.err.starts_with(c.sentence)) << printed.err;
        EXPECT_EQ(printed.out, "");
    }
}

TEST(ShortcutCommands, EachCommandExplainsItself) {
    // Walks the real command table, so a command added there is held to the same form of help: a
    // usage line first and a list of exit statuses further on.
    for (const auto& command : commands()) {
        auto printed = dispatch({std::string(command.name), "--help"});
        EXPECT_EQ(printed.status, exitSuccess) << command.name;
        EXPECT_TRUE(printed.out.starts_with("usage: lanternfig " + std::string(command.name))) << printed.out;
        EXPECT_NE(printed.out.find("Exit status: 0 "), std::string::npos) << printed.out;
    }
    EXPECT_EQ(dispatch({"--help"}).status, exitSuccess);
}

TEST(ShortcutCommands, PrintsItsVersion) {
    for (const char* option : {"--version", "-V"}) {
        auto printed = dispatch({option});
        EXPECT_EQ(printed.status, exitSuccess) << option;
        EXPECT_EQ(printed.out, "lanternfig " + std::string(Lanternfig::version) + "\n") << option;
        EXPECT_EQ(printed.err, "") << option;
    }
}

// A service over servers and a Companion answer the test sets.
class PortCommands : public ::testing::Test {
protected:
    // Each call of the returned function records the probe flag and builds a new service. The
    // callbacks hold `this`, so they read `servers` and `answer` when they are called: a test can
    // change either between two runs, but the service must not outlive the fixture.
    ServiceMaker maker() {
        return [this](bool probe) {
            probed.push_back(probe);
            ServerService service;
            // Ignores its argument and returns the whole list, so finding the right port is left
            // to the code under test.
            service.scan = [this](std::optional<std::int64_t>) { return servers; };
            service.companion = [this](const std::string& id, bool force) {
                stops.emplace_back(id, force);
                return answer;
            };
            // Fixed values instead of those of the account that runs the tests, so the outcome is
            // the same for root and for an ordinary user.
            service.policy = ProtectionPolicy{1000, 99, ProtectionPolicy::defaultSystemPathPrefixes(), "/home/dev"};
            service.openURL = [this](const Url& url) {
                opened.push_back(url.text());
                return BrowserOpener::Outcome{true, ""};
            };
            return service;
        };
    }

    // By default there is no terminal and nothing to read, which is the unattended case. `typed`
    // stands for the user's keyboard; when it is empty, the first read meets the end of input.
    Printed stop(std::vector<std::string> arguments, bool interactive = false, std::string typed = "") {
        std::ostringstream out, err;
        std::istringstream in(typed);
        int status = runStop(arguments, Streams{out, err, &in, interactive}, maker());
        return {status, out.str(), err.str()};
    }

    // The message is the same for every outcome, even a refusal, so a test can tell the
    // Companion's text passed on from a sentence the command words itself.
    static CompanionKillResult report(KillOutcome outcome) {
        CompanionKillResult result;
        result.outcome = outcome;
        result.message = "Stopped node (pid 40). Port 3000 is free.";
        return result;
    }

    // Must stay above `servers`, whose initialiser copies it.
    Server node = testing::makeServer(3000, 40);
    std::vector<Server> servers{node};
    CompanionKillAnswer answer = report(KillOutcome::terminated);
    // Server id and force flag of each request that reached the Companion, in order. Empty means
    // that nothing was asked to stop.
    std::vector<std::pair<std::string, bool>> stops;
    // One entry for each service made, so its size also tells how many commands got as far as
    // making one.
    std::vector<bool> probed;
    std::vector<std::string> opened;
};

TEST_F(PortCommands, StopAsksOnTheTerminalAndOnlyAYesStops) {
    Server editor = testing::makeServer(5500, 41, "editor");
    // The question has to name the application as spelt in this path's `app/Editor` folder, next
    // to the lower-case process name.
    editor.process.executablePath = "/var/lib/flatpak/app/Editor/x86_64/stable/active/files/bin/editor";
    servers.push_back(editor);

    auto declined = stop({"5500"}, true, "n\n");
    EXPECT_EQ(declined.status, exitRefused);
    EXPECT_TRUE(declined.err.starts_with("Stop editor on port 5500? This belongs to the application \u201C"
                                         "Editor\u201D")) << declined.err;
    // The question and its outcome share standard error. The typed answer isn't echoed into the
    // stream, so "Not stopped." follows the prompt on the same line.
    EXPECT_TRUE(declined.err.ends_with(" [y/N] Not stopped.\n")) << declined.err;
    EXPECT_EQ(stop({"3000"}, true, "").status, exitRefused) << "end of input is no";
    EXPECT_TRUE(stops.empty());

    auto unattended = stop({"3000"});
    EXPECT_EQ(unattended.status, exitRefused);
    EXPECT_EQ(unattended.err, "lanternfig stop: not stopping without a yes; run it in a terminal, or pass --yes\n");
    EXPECT_TRUE(stops.empty());

    auto yes = stop({"3000"}, true, "y\n");
    EXPECT_EQ(yes.status, exitSuccess);
    EXPECT_EQ(yes.out, "Stopped node (pid 40). Port 3000 is free.\n");
    auto scripted = stop({"--yes", "--no-probe", "3000"});
    EXPECT_EQ(scripted.status, exitSuccess);
    // Only the two confirmed runs left an entry, and neither asked for force: a yes to the
    // question and `--yes` lead to the same request.
    EXPECT_EQ(stops, (std::vector<std::pair<std::string, bool>>{{node.id, false}, {node.id, false}}));
    EXPECT_EQ(probed.back(), false);
}

// Every way a stop can end, and its exit status.
TEST_F(PortCommands, StopExitStatuses) {
    // Port 22 belongs to pid 1, which is protected, and port 8080 has two different owners. Their
    // rows below still carry a `terminated` answer, so the test fails if the command passes on the
    // Companion's success instead of its own refusal.
    servers.push_back(testing::makeServer(22, 1, "systemd"));
    servers.push_back(testing::makeServer(8080, 50));
    servers.push_back(testing::makeServer(8080, 51));
    // The first four rows print the same message, so only the status tells those outcomes apart.
    // `stillRunning` is the exception among the reports: the command replaces the Companion's
    // message with its own sentence.
    struct Case {
        std::string port;
        CompanionKillAnswer answer;
        int status;
        std::string printed;
    } cases[] = {
        {"3000", report(KillOutcome::terminated), exitSuccess, "Stopped node"},
        {"3000", report(KillOutcome::refused), exitRefused, "Stopped node"},
        {"3000", report(KillOutcome::permissionDenied), exitFailure, "Stopped node"},
        {"3000", report(KillOutcome::respawned), exitFailure, "Stopped node"},
        {"3000", report(KillOutcome::stillRunning), exitFailure, "node ignored the request and is still running."},
        {"3000", CompanionFailure::timedOut(), exitFailure, "Stopping didn't answer in time."},
        {"3000", CompanionFailure::notInstalled(), exitNoCompanion, ServerService::noCompanionText},
        {"3000", CompanionFailure::refused("Not allowed: not the app"), exitRefused, "Not allowed: not the app"},
        {"22", report(KillOutcome::terminated), exitRefused, "Lanternfig won't stop that: This is init (pid 1)"},
        {"4000", report(KillOutcome::terminated), exitNotRunning, "Nothing is listening on port 4000."},
        {"8080", report(KillOutcome::terminated), exitFailure, "2 programs are listening on port 8080. Open Lanternfig to choose."},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        // `--yes` takes the confirmation out of the way, so a refused status here comes from the
        // policy or the Companion and not from a missing answer.
        auto printed = stop({"--yes", c.port});
        EXPECT_EQ(printed.status, c.status) << c.printed;
        // Both streams are joined because a row doesn't say which one its text belongs to.
        EXPECT_TRUE((printed.out + printed.err).starts_with(c.printed)) << printed.out << printed.err;
    }
}

TEST_F(PortCommands, InUseOpenAndCopy) {
    Server web = testing::makeServer(5173, 60, "node", Scheme::http);
    Server plain = testing::makeServer(6379, 61, "redis-server", Scheme::tcp);
    servers = {web, plain};
    // Shared by the in-use and open calls, so the text adds up: the check after in-use compares
    // all of it, the one after open only its end.
    std::ostringstream out, err;
    Streams streams{out, err};
    EXPECT_EQ(runInUse({"6379"}, streams, maker()), exitSuccess);
    EXPECT_EQ(runInUse({"6380"}, streams, maker()), exitFree);
    EXPECT_EQ(out.str(), "Yes, something is listening on port 6379.\nNo, port 6380 is free.\n");
    EXPECT_EQ(probed, (std::vector<bool>{false, false})) << "any listener counts; nothing is probed";

    EXPECT_EQ(runOpen({"5173"}, streams, maker()), exitSuccess);
    EXPECT_EQ(runOpen({"6379"}, streams, maker()), exitFailure);
    // A single entry shows that the refused port 6379 never reached the browser.
    EXPECT_EQ(opened, std::vector<std::string>{"http://localhost:5173"});
    EXPECT_TRUE(out.str().ends_with("Opened http://localhost:5173.\n")) << out.str();
    EXPECT_EQ(err.str(), "Port 6379 isn't a web server, so there's nothing to open.\n");

    std::ostringstream copyOut, copyErr;
    Streams copyStreams{copyOut, copyErr};
    // Plays the running application: whatever port it is asked for, it gives the answer set here.
    auto app = [](AppCopy answer) { return [answer](std::int64_t) { return answer; }; };
    EXPECT_EQ(runCopy({"5173"}, copyStreams, app({AppCopy::Kind::copied, "http://localhost:5173"})), exitSuccess);
    EXPECT_EQ(runCopy({"8"}, copyStreams, app({AppCopy::Kind::failed, "Nothing is listening on port 8."})), exitFailure);
    EXPECT_EQ(runCopy({"5173"}, copyStreams, app({AppCopy::Kind::appNotRunning, ""})), exitFailure);
    EXPECT_EQ(copyOut.str(), "Copied http://localhost:5173\n");
    EXPECT_TRUE(copyErr.str().starts_with("Nothing is listening on port 8.\nLanternfig isn't running.")) << copyErr.str();
}

}  // namespace
}  // namespace lanternfig::cli
