#include <unistd.h>

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "Command.h"
#include "Discovery/Discovery.h"
#include "ListCommand.h"
#include "ListFormat.h"
#include "SocketTable/SocketTableError.h"
#include "testing/ChildProcess.h"
#include "testing/ListRun.h"
#include "testing/PythonHttpServer.h"
#include "testing/Servers.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig::cli {
namespace {

using lanternfig::testing::ChildProcess;
using lanternfig::testing::ListenerProcess;

Server server(std::uint16_t port, std::int32_t pid, std::string name, std::vector<std::string> addresses) {
    return testing::makeServer(testing::makeEndpoint(port, Scheme::tcp, std::move(addresses)),
                               testing::makeProcess(pid, std::move(name), std::nullopt));
}

Enrichment refuseToProbe(std::vector<Server>, Timestamp) {
    ADD_FAILURE() << "probed";
    return {};
}

TEST(ListCommand, EmptyTableAndUnreadableTable) {
    auto empty = runWith([](Timestamp) { return std::vector<Server>{}; });
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "No servers are listening.\n");
    EXPECT_EQ(empty.err, "");

    auto failed = runWith([](Timestamp) -> std::vector<Server> {
        throw SocketTableError::unreadable(EACCES, "socket(AF_NETLINK, NETLINK_SOCK_DIAG)");
    });
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "Couldn't read the list of listening ports.\n");

    auto usage = runWith([](Timestamp) { return std::vector<Server>{}; }, {"--bogus"});
    EXPECT_EQ(usage.status, exitUsage);
}

TEST(ListCommand, OneAlignedLinePerServerSortedByPort) {
    auto result = runWith([](Timestamp) {
        return std::vector<Server>{
            server(8080, 20, "python3", {"0.0.0.0"}),
            server(3000, 4121, "node", {"127.0.0.1", "::1"}),
            server(5432, 7, "postgres", {"::1"}),
        };
    }, {"--all"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "3000  127.0.0.1,::1  loopback  node      pid 4121  localhost:3000\n"
              "5432  ::1            loopback  postgres  pid 7     [::1]:5432\n"
              "8080  0.0.0.0        network   python3   pid 20    localhost:8080\n");
}

TEST(ListCommand, SecondColumnNamesTheProject) {
    lanternfig::testing::TemporaryFolder temp;
    std::filesystem::create_directories(temp.path() / "shop" / ".git");
    auto web = temp.folder("shop/packages/web");
    auto evil = temp.folder("evil\x1b[31m");
    auto result = runWith([&](Timestamp) {
        std::vector<Server> servers{server(5173, 9, "node", {"127.0.0.1"}), server(3000, 8, "node", {"127.0.0.1"})};
        servers[0].process.workingDirectory = web;
        servers[1].process.workingDirectory = evil;
        return servers;
    }, {"--all"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "3000  127.0.0.1  loopback  node  evil\\x1b[31m \u00B7 pid 8  localhost:3000\n"
              "5173  127.0.0.1  loopback  node  shop \u00B7 pid 9          localhost:5173\n");
}

TEST(ListCommand, WithoutProbingServersAreIdentifiedFromProcessAndPort) {
    auto result = runWith(
        [](Timestamp) {
            return std::vector<Server>{server(5173, 31, "mystery", {"127.0.0.1"}), server(3000, 30, "node", {"::1"}),
                                       server(9999, 32, "other", {"127.0.0.1"})};
        },
        {"--no-probe", "--all"}, refuseToProbe);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "3000  ::1        loopback  Node.js              pid 30            [::1]:3000\n"
              "5173  127.0.0.1  loopback  Vite [inferred 30%]  mystery \u00B7 pid 31  localhost:5173\n"
              "9999  127.0.0.1  loopback  other                pid 32            localhost:9999\n");
    // Unprobed, nothing is known to speak HTTP: the default list hides them all.
    auto hidden = runWith([](Timestamp) { return std::vector<Server>{server(3000, 30, "node", {"::1"})}; },
                          {"--no-probe"}, refuseToProbe);
    EXPECT_EQ(hidden.out,
              "No web servers are listening; 1 other listener is hidden (lanternfig list --all shows them).\n");
    // What identification names a web server is one, probed or not; a bare runtime is not.
    auto identified = runWith(
        [](Timestamp) {
            Server python = server(5432, 33, "python3", {"127.0.0.1"});
            python.process.commandLine = std::vector<std::string>{"python3", "-m", "http.server", "5432"};
            return std::vector<Server>{python, server(3000, 30, "node", {"::1"})};
        },
        {"--no-probe"}, refuseToProbe);
    EXPECT_EQ(identified.out, "5432  127.0.0.1  loopback  Python http.server  python3 \u00B7 pid 33  localhost:5432\n");
}

TEST(ListCommand, AHolderThatCannotBeSeenIsNamedAsSuch) {
    auto result = runWith([](Timestamp) { return std::vector<Server>{server(8081, 0, "pid 0", {"0.0.0.0"})}; },
                          {"--all", "--no-probe"}, refuseToProbe);
    EXPECT_EQ(result.out, "8081  0.0.0.0  network  Another user's process or the system's  pid unknown  localhost:8081\n");
    // The summary names it by its unknown pid too, never by its stand-in name "pid 0".
    auto summary = runWith([](Timestamp) { return std::vector<Server>{server(8081, 0, "pid 0", {"0.0.0.0"})}; },
                           {"--summary", "--all", "--no-probe"}, refuseToProbe);
    EXPECT_EQ(summary.out, "1 server: 8081 pid unknown\n");
}

// Probing fills in the scheme, the provider and the page title; the title is
// page text and cannot drive the terminal either.
TEST(ListCommand, ProbedServersShowProviderBadgeTitleAndScheme) {
    auto enrich = [](std::vector<Server> servers, Timestamp) {
        servers[0].endpoint.scheme = Scheme::https;
        servers[0].pageTitle = "Vite \x1b[2J App";
        servers[0].provider = Provider{"Vite", "dev server", Confidence::strong, 0.89, "Node.js", {}};
        servers[1].provider = Provider{"Redis", "database", Confidence::known, 0.92, std::nullopt, {}};
        return Enrichment{servers, 0};
    };
    auto scan = [](Timestamp) {
        return std::vector<Server>{server(5173, 31, "node", {"127.0.0.1"}), server(6380, 32, "redis-server", {"::1"})};
    };
    auto all = runWith(scan, {"--all"}, enrich);
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out,
              "5173  127.0.0.1  loopback  Vite [inferred 89%]  Node.js \u00B7 pid 31  https://localhost:5173  "
              "\"Vite \\x1b[2J App\"\n"
              "6380  ::1        loopback  Redis                pid 32            [::1]:6380\n");
    // By default only what answered HTTP is listed.
    auto web = runWith(scan, {}, enrich);
    EXPECT_TRUE(web.out.starts_with("5173  ")) << web.out;
    EXPECT_EQ(web.out.find("6380"), std::string::npos) << web.out;
}

// Servers whose probe did not answer in time are listed unprobed, and
// standard error says how many, whatever the output form.
TEST(ListCommand, ListenersThatDidNotAnswerInTimeAreCounted) {
    auto scan = [](Timestamp) {
        return std::vector<Server>{server(8001, 41, "slow", {"127.0.0.1"}), server(8002, 42, "slow", {"127.0.0.1"})};
    };
    struct Case {
        std::size_t unfinished;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {2, {}, "2 listeners did not answer within 2 s; lanternfig list --all shows them unprobed.\n"},
        {1, {"--json"}, "1 listener did not answer within 2 s; lanternfig list --all shows it unprobed.\n"},
        {2, {"--all"}, "2 listeners did not answer within 2 s and are listed unprobed.\n"},
        {1, {"--all"}, "1 listener did not answer within 2 s and is listed unprobed.\n"},
        {0, {}, ""},
    };
    for (const auto& c : cases) {
        auto late = [&](std::vector<Server> servers, Timestamp) { return Enrichment{servers, c.unfinished}; };
        auto result = runWith(scan, c.arguments, late);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.err);
    }
}

using testing::PythonHttpServer;

// Only the fixture: probing every port of the machine would disturb other tests.
ScanStep scanOfItself(const PythonHttpServer& server) {
    return [port = server.port, pid = server.process.pid()](Timestamp now) {
        std::vector<Server> mine;
        for (auto& s : Discovery::scan(now)) {
            if (s.endpoint.port == port && s.process.pid == pid) mine.push_back(s);
        }
        return mine;
    };
}

// The production probing step against a real server, in both output forms.
TEST(ListCommandLive, ProbesAndIdentifiesARealServer) {
    PythonHttpServer python;
    ASSERT_NE(python.port, 0);
    const std::string port = std::to_string(python.port);
    const pid_t pid = python.process.pid();

    auto text = runWith(scanOfItself(python), {}, probingEnrichStep());
    EXPECT_EQ(text.status, 0);
    // The second line names the project (the folder the test runs in), so only its pid is checked.
    EXPECT_TRUE(text.out.starts_with(port + "  127.0.0.1  loopback  Python http.server  ")) << text.out;
    EXPECT_NE(text.out.find(" pid " + std::to_string(pid) + "  "), std::string::npos) << text.out;
    EXPECT_TRUE(text.out.ends_with("  http://localhost:" + port + "  \"Directory listing for /\"\n")) << text.out;

    // Without --all the report keeps it: it answered HTTP, so it is a web server.
    auto report = runWith(scanOfItself(python), {"--json"}, probingEnrichStep());
    EXPECT_EQ(report.status, 0) << report.err;
    Json parsed = Json::parse(report.out);
    ASSERT_EQ(parsed.at("servers").size(), 1u) << report.out;
    const Json& row = parsed.at("servers").at(0);
    EXPECT_EQ(row.at("pid"), pid);
    EXPECT_EQ(row.at("endpoint").at("scheme"), "http");
    EXPECT_EQ(row.at("url"), "http://localhost:" + port);
    EXPECT_EQ(row.at("title"), "Directory listing for /");
    EXPECT_EQ(row.at("provider").at("name"), "Python http.server");
    EXPECT_EQ(row.at("provider").at("confidence"), "known");
    EXPECT_EQ(report.out.find("\\/"), std::string::npos) << "slashes are written plainly";
}

// Listeners that accept and never answer cannot hold the list up: it ends
// after its deadline, with every one of them listed unprobed.
TEST(ListCommandLive, SilentListenersEndAtTheDeadline) {
    auto silent = ListenerProcess::start({"--listen", "127.0.0.1", "--count", "60"});
    const pid_t pid = silent.pid();
    auto scanOfItself = [pid](Timestamp now) {
        std::vector<Server> mine;
        for (auto& s : Discovery::scan(now)) {
            if (s.process.pid == pid) mine.push_back(s);
        }
        return mine;
    };
    const auto started = std::chrono::steady_clock::now();
    auto result = runWith(scanOfItself, {"--all"}, probingEnrichStep());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(result.status, 0);
    // Only a hang is caught here; how soon it ends is bench-silent-enrichment's figure.
    EXPECT_LT(seconds, 60);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 60) << result.out;
    EXPECT_EQ(result.out.find("http://"), std::string::npos) << "none answered HTTP";
    // Six probes at once, 1.5 s each: most were still running at the deadline.
    EXPECT_TRUE(result.err.ends_with(" did not answer within 2 s and are listed unprobed.\n")) << result.err;
}

// Twenty silent loopback listeners ahead of the user's web server in the
// scan: the web server, named as one by its process, is probed first and
// shows its address and title within the deadline.
TEST(ListCommandLive, AWebServerIsNotHiddenBehindSilentListeners) {
    auto silent = ListenerProcess::start({"--listen", "127.0.0.1", "--count", "20"});
    PythonHttpServer python;
    ASSERT_NE(python.port, 0);
    auto silentFirst = [silentPid = silent.pid(), pythonPid = python.process.pid()](Timestamp now) {
        std::vector<Server> strangers, mine;
        for (auto& s : Discovery::scan(now)) {
            if (s.process.pid == silentPid) strangers.push_back(s);
            if (s.process.pid == pythonPid) mine.push_back(s);
        }
        strangers.insert(strangers.end(), mine.begin(), mine.end());
        return strangers;
    };
    ASSERT_EQ(silentFirst(Timestamp::now()).size(), 21u);

    auto result = runWith(silentFirst, {}, probingEnrichStep());
    EXPECT_EQ(result.status, 0);
    const std::string port = std::to_string(python.port);
    EXPECT_TRUE(result.out.starts_with(port + "  127.0.0.1  loopback  Python http.server  ")) << result.out;
    EXPECT_TRUE(result.out.ends_with("  http://localhost:" + port + "  \"Directory listing for /\"\n")) << result.out;
    EXPECT_TRUE(result.err.ends_with(" did not answer within 2 s; lanternfig list --all shows them unprobed.\n"))
        << result.err;
}

TEST(ListFormat, ProcessNamesCannotDriveTheTerminal) {
    struct Case {
        std::string name;
        std::string shown;
    } cases[] = {
        {"node", "node"},
        {"evil\x1b]0;title\x07", "evil\\x1b]0;title\\x07"},
        {"tab\there", "tab\\x09here"},
        {"c1\xC2\x9B" "31m", "c1\\u009b31m"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminalSafe(c.name), c.shown);
        EXPECT_EQ(listColumns(server(1, 1, c.name, {})).at(3), c.shown);
    }
    // Alignment counts characters, not bytes.
    EXPECT_EQ(alignColumns({{"caf\xC3\xA9", "x"}, {"tea", "y"}}), "caf\xC3\xA9  x\ntea   y\n");
}

TEST(Dispatch, UnknownAndMissingCommandsAreUsageErrors) {
    std::ostringstream out, err;
    EXPECT_EQ(run(std::vector<std::string>{}, Streams{out, err}), exitUsage);
    EXPECT_NE(err.str().find("lanternfig list"), std::string::npos);
    EXPECT_EQ(run(std::vector<std::string>{"frobnicate"}, Streams{out, err}), exitUsage);
    EXPECT_EQ(out.str(), "");
}

TEST(ListCommandLive, PrintsARealListenerWithItsOwner) {
    auto listener = ListenerProcess::start({"--listen", "127.0.0.1", "--listen", "::1"});
    auto cli = ChildProcess::start({testing::binDir() + "/lanternfig", "list", "--all", "--no-probe"});
    std::string output = cli.readAll();
    ASSERT_EQ(cli.wait(), 0) << output;
    const std::string port = std::to_string(listener.port());
    std::string line;
    std::istringstream lines(output);
    bool found = false;
    while (std::getline(lines, line)) {
        if (!line.starts_with(port + " ")) continue;
        found = true;
        EXPECT_NE(line.find("127.0.0.1,::1"), std::string::npos) << line;
        EXPECT_NE(line.find("loopback"), std::string::npos) << line;
        EXPECT_NE(line.find("pid " + std::to_string(listener.pid()) + " "), std::string::npos) << line;
        EXPECT_NE(line.find("lanternfig-test"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with("localhost:" + port)) << line;
    }
    EXPECT_TRUE(found) << output;
}

// Root may always make a network namespace, so when unshare fails here the
// machine is broken, not lacking: that fails the test rather than skipping it.
TEST(ListCommandLiveAsRoot, EmptyNetworkNamespaceSaysNothingListens) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a new network namespace";
    auto cli = ChildProcess::start({"/usr/bin/unshare", "--net", testing::binDir() + "/lanternfig", "list"},
                                   {.captureStderr = true});
    std::string output = cli.readAll();
    int status = cli.wait();
    ASSERT_EQ(output.find("unshare failed"), std::string::npos) << "unshare --net: " << output;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "No servers are listening.\n");
}

}  // namespace
}  // namespace lanternfig::cli

namespace lanternfig::cli {
namespace {

// Our programs installed together in a folder of their own (another prefix
// than the build was made for, a copied folder): the command-line tool there
// leaves the listeners of the programs beside it alone (the app's phone sync
// port would log each probe as a stranger's frame) and probes the rest. The
// listeners are real processes in a network namespace of the test's own,
// which never accept: a probe stays in a listener's queue of connections.
TEST(ListCommandLiveAsRoot, ListenersOfOurProgramsInstalledElsewhereAreNotProbed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a new network namespace";
    testing::TemporaryFolder folder;
    const std::filesystem::path install = folder.path() / "opt/lanternfig/bin";
    std::filesystem::create_directories(install);
    const auto place = [&](const std::string& from, const std::string& as) {
        std::error_code linked;
        std::filesystem::create_hard_link(testing::binDir() + "/" + from, install / as, linked);
        if (linked) std::filesystem::copy_file(testing::binDir() + "/" + from, install / as);
    };
    place("lanternfig", "lanternfig");
    struct Case {
        const char* program;
        int port;
        bool probed;
    };
    const Case cases[] = {
        {"lanternfig-app", 4101, false},
        {"lanternfig-companion", 4102, false},
        {"devserver", 4103, true},
    };
    // Each listener is the test listener under the program's name, in the same folder.
    // (A shell gives a background command /dev/null for input unless told otherwise.)
    std::string script = "set -e\nexec 3<&0\nip link set lo up\n";
    std::string ports;
    for (const Case& c : cases) {
        place("lanternfig-test-listener", c.program);
        script += "\"$1/" + std::string(c.program) + "\" --listen 127.0.0.1 --port " + std::to_string(c.port) +
                  " <&3 >/dev/null &\n";
        ports += (ports.empty() ? "sport = :" : " or sport = :") + std::to_string(c.port);
    }
    script += "for i in $(seq 200); do [ \"$(ss -Hltn '" + ports + "' | wc -l)\" = " +
              std::to_string(std::size(cases)) + " ] && break; sleep 0.05; done\n";
    script += "\"$1/lanternfig\" list >/dev/null 2>&1\n";
    script += "ss -Hltn '" + ports + "'\necho end\nwait\n";
    // The listeners read the shell's standard input, and end when it closes.
    auto shell = ChildProcess::start({"/usr/bin/unshare", "--net", "/bin/sh", "-c", script, "sh", install.string()},
                                     {.captureStderr = true});
    std::map<int, int> queued;  // port -> connections waiting to be accepted
    std::string said;
    for (auto line = shell.readLine(std::chrono::seconds(60)); line && *line != "end";
         line = shell.readLine(std::chrono::seconds(60))) {
        said += *line + "\n";
        std::istringstream fields(*line);
        std::string state, local;
        int receiveQueue = 0, sendQueue = 0;
        if (fields >> state >> receiveQueue >> sendQueue >> local && local.find(':') != std::string::npos) {
            queued[std::stoi(local.substr(local.rfind(':') + 1))] = receiveQueue;
        }
    }
    shell.closeInput();
    EXPECT_EQ(shell.wait(), 0) << said;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(queued.contains(c.port)) << said;
        EXPECT_EQ(queued[c.port] > 0, c.probed) << said;
    }
}

}  // namespace
}  // namespace lanternfig::cli
