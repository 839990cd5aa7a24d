#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Command.h"
#include "ListCommand.h"
#include "Report/JSONOutput.h"
#include "SocketTable/SocketTableError.h"
#include "testing/ChildProcess.h"
#include "testing/ListRun.h"
#include "testing/Servers.h"

namespace lanternfig::cli {
namespace {

using lanternfig::testing::ChildProcess;
using lanternfig::testing::ListenerProcess;

Server makeServer(std::uint16_t port, std::int32_t pid, std::string name, std::string path, Scheme scheme,
                  std::optional<Provider> provider = std::nullopt) {
    ProcessIdentity process = testing::makeProcess(pid, std::move(name), 1714560000);
    process.executablePath = std::move(path);
    process.commandLine = std::vector<std::string>{process.name, "--token=s3cret"};
    process.workingDirectory = "/srv/code/" + process.name;
    Server server = testing::makeServer(testing::makeEndpoint(port, scheme), process, ServerState::active);
    server.provider = std::move(provider);
    return server;
}

// A web server, a plain TCP listener and a desktop application's web server.
std::vector<Server> mixedServers() {
    return {
        makeServer(8000, 31, "editor", "/opt/Editor/editor", Scheme::http),
        makeServer(5432, 7, "postgres", "/usr/lib/postgresql/15/bin/postgres", Scheme::tcp),
        makeServer(5173, 4121, "node", "/usr/bin/node", Scheme::http,
                   Provider{"Vite", "frontend", Confidence::known, 0.85, "Node.js", {"port 5173"}}),
    };
}

Outcome runOn(std::vector<Server> servers, std::vector<std::string> arguments) {
    return runWith([&](Timestamp) { return servers; }, std::move(arguments));
}

// The report the command should print, dated as the printed one is.
std::string expectedReport(const std::string& printed, const std::vector<Server>& rows, bool pretty,
                           bool commandLines) {
    auto scannedAt = json::parseIso8601(Json::parse(printed).at("scannedAt").get<std::string>());
    if (!scannedAt) return "unparsable scannedAt";
    std::vector<ServerReport> reports;
    for (const auto& server : rows) reports.emplace_back(server, commandLines);
    return JSONOutput::string(ScanReport(*scannedAt, reports), pretty) + "\n";
}

TEST(ListReport, JsonOutputFollowsTheOptions) {
    const auto servers = mixedServers();
    const Server& desktop = servers[0];
    const Server& postgres = servers[1];
    const Server& vite = servers[2];
    struct Case {
        std::vector<std::string> arguments;
        std::vector<Server> expectedRows;
        bool pretty;
        bool commandLines;
    } cases[] = {
        {{"--json"}, {vite}, false, false},
        {{"--json", "--all"}, {vite, postgres, desktop}, false, false},
        {{"--all", "--pretty", "--json"}, {vite, postgres, desktop}, true, false},
        {{"--json", "--command-lines"}, {vite}, false, true},
    };
    for (const auto& c : cases) {
        auto result = runOn(servers, c.arguments);
        ASSERT_EQ(result.status, exitSuccess) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, expectedReport(result.out, c.expectedRows, c.pretty, c.commandLines))
            << c.arguments.size();
        EXPECT_EQ(result.out.find("s3cret") != std::string::npos, c.commandLines) << result.out;
    }

    auto empty = runOn({}, {"--json"});
    EXPECT_EQ(empty.status, exitSuccess);
    EXPECT_TRUE(empty.out.ends_with(R"(","servers":[],"version":1})"
                                    "\n"))
        << empty.out;
}

TEST(ListReport, UsageScanAndWriteFailures) {
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {"--pretty"}, {"--command-lines"}, {"--json", "--bogus"}, {"--json=1"}}) {
        auto result = runOn(mixedServers(), arguments);
        EXPECT_EQ(result.status, exitUsage) << arguments.back();
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("lanternfig list: ")) << result.err;
    }

    std::ostringstream out, err;
    int status = runList({"--json"}, Streams{out, err}, [](Timestamp) -> std::vector<Server> {
        throw SocketTableError::unreadable(EACCES, "socket(AF_NETLINK, NETLINK_SOCK_DIAG)");
    });
    EXPECT_EQ(status, exitFailure);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Couldn't read the list of listening ports.\n");

    auto servers = mixedServers();
    servers[2].provider->score = std::nan("");
    auto broken = runOn(servers, {"--json"});
    EXPECT_EQ(broken.status, exitFailure);
    EXPECT_EQ(broken.out, "{}\n");
    EXPECT_NE(broken.err.find("cannot write the report"), std::string::npos) << broken.err;
}

TEST(ListReport, LinesHideWhatTheDefaultListHides) {
    auto web = runOn(mixedServers(), {});
    EXPECT_EQ(web.status, exitSuccess);
    EXPECT_NE(web.out.find("5173"), std::string::npos) << web.out;
    EXPECT_EQ(web.out.find("5432"), std::string::npos) << web.out;
    EXPECT_EQ(web.out.find("8000"), std::string::npos) << web.out;

    auto servers = mixedServers();
    servers.pop_back();
    auto none = runOn(servers, {});
    EXPECT_EQ(none.status, exitSuccess);
    EXPECT_EQ(none.out,
              "No web servers are listening; 2 other listeners are hidden (lanternfig list --all shows them).\n");
}

Json reportOf(const std::vector<std::string>& arguments) {
    // --no-probe: probing every port of the machine would disturb other tests.
    std::vector<std::string> argv{testing::binDir() + "/lanternfig", "list", "--no-probe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto cli = ChildProcess::start(argv);
    std::string output = cli.readAll();
    EXPECT_EQ(cli.wait(), 0) << output;

    // A standard JSON tool accepts it as it stands.
    auto tool = ChildProcess::start({"/usr/bin/python3", "-m", "json.tool"});
    tool.send(output);
    tool.closeInput();
    tool.readAll();
    EXPECT_EQ(tool.wait(), 0) << output;
    return Json::parse(output);
}

const Json* rowOnPort(const Json& report, std::uint16_t port) {
    for (const auto& row : report.at("servers")) {
        if (row.at("port") == port) return &row;
    }
    return nullptr;
}

TEST(ListReportLive, ReportsTheListenersThatRun) {
    auto tcp = ListenerProcess::start({"--listen", "127.0.0.1", "--listen", "::1"});

    Json all = reportOf({"--json", "--all"});
    EXPECT_EQ(all.at("version"), 1);
    const Json* row = rowOnPort(all, tcp.port());
    ASSERT_NE(row, nullptr) << all.dump();
    EXPECT_EQ(row->at("pid"), tcp.pid());
    EXPECT_EQ(row->at("address"), "localhost:" + std::to_string(tcp.port()));
    EXPECT_EQ(row->at("endpoint").at("addresses"), Json::parse(R"(["127.0.0.1","::1"])"));
    EXPECT_EQ(row->at("endpoint").at("scheme"), "tcp");
    EXPECT_FALSE(row->contains("url"));
    EXPECT_FALSE(row->at("process").contains("command"));

    Json withCommand = reportOf({"--json", "--all", "--command-lines", "--pretty"});
    row = rowOnPort(withCommand, tcp.port());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("process").at("command").at(0), testing::binDir() + "/lanternfig-test-listener");

    // A plain TCP listener is not a web server: the default list leaves it out.
    EXPECT_EQ(rowOnPort(reportOf({"--json"}), tcp.port()), nullptr);
}

}  // namespace
}  // namespace lanternfig::cli
