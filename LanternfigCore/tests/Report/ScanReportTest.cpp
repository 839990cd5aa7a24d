/*
 * Checks how a scan of listening servers becomes JSON and is read back. Three sample servers, from
 * fully described to almost unknown, become rows through ServerReport with a fixed project
 * look-up, and sampleReport gathers them in an order the tests rely on. The tests compare the
 * printed text with stored fixtures, look at single rows, feed in values JSON has no form for, and
 * break a valid document to see the reader refuse it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Report/JSONOutput.h"
#include "Report/ScanReport.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

// The fraction is lost on writing: the text says 12:34:56Z, and reading it back gives 1714566896.
const Timestamp scannedAt = Timestamp::fromSeconds(1714566896.75);  // 2024-05-01T12:34:56.75Z

// A web server known by everything the scan and the enricher can tell.
Server viteServer() {
    ProcessIdentity process{48213,
                            1714560000,
                            "node",
                            "/usr/bin/node",
                            std::vector<std::string>{"node", "/srv/code/shop/node_modules/.bin/vite", "--port", "5173"},
                            false,
                            1000,
                            "/srv/code/shop",
                            1714560000};
    Endpoint endpoint{5173, Scheme::http, Exposure::loopback, {"127.0.0.1", "::1"}};
    Provider provider{"Vite", "frontend", Confidence::known,
                      0.85,   "Node.js",  {"page title mentions Vite", "port 5173"}};
    Server server = testing::makeServer(endpoint, process, ServerState::active, scannedAt - 600, scannedAt);
    server.provider = provider;
    // The path /welcome sets this apart from the endpoint's address, so a row that copied the
    // homepage would fail RowsFromServers.
    server.homepage = Url::parse("http://localhost:5173/welcome");
    server.pageTitle = "Shop – Vite App";
    return server;
}

// A plain TCP listener reachable from the network; nothing identified.
Server postgresServer() {
    ProcessIdentity process{812,
                            1714500000,
                            "postgres",
                            "/usr/lib/postgresql/15/bin/postgres",
                            std::vector<std::string>{"postgres", "-D", "/var/lib/postgresql/15/main"},
                            false,
                            105,
                            "/var/lib/postgresql/15/main",
                            1714500000};
    Endpoint endpoint{5432, Scheme::tcp, Exposure::network, {"0.0.0.0", "::"}};
    return testing::makeServer(endpoint, process, ServerState::discovered, scannedAt, scannedAt);
}

// A process the system would not describe, already gone.
Server hiddenServer() {
    // Start time, path, command line and working directory are absent, so even a row that asks for
    // the command has none to show.
    ProcessIdentity process{1234,         std::nullopt, "pid 1234",   std::nullopt,
                            std::nullopt, true,         std::nullopt, std::nullopt};
    Endpoint endpoint{8443, Scheme::https, Exposure::network, {"192.168.1.20"}};
    Provider provider{"HTTPS server", std::nullopt, Confidence::unknown, std::nullopt, std::nullopt, {}};
    Server server = testing::makeServer(endpoint, process, ServerState::disappeared, scannedAt - 30, scannedAt - 5);
    server.provider = provider;
    return server;
}

// The project look-up of the samples, so that no test depends on what lies on disk.
std::optional<Project> sampleProject(const Server& server) {
    // An absent working directory compares unequal to the path, so the hidden server gets nullopt
    // without a separate check.
    if (server.process.workingDirectory == "/srv/code/shop") return Project{"shop", "/srv/code/shop"};
    return std::nullopt;
}

// The order matters: tests alter the provider of servers[0] and remove the endpoint's scheme from
// servers[1].
ScanReport sampleReport(bool includeCommand) {
    return ScanReport(scannedAt, {ServerReport(viteServer(), includeCommand, sampleProject),
                                  ServerReport(postgresServer(), includeCommand, sampleProject),
                                  ServerReport(hiddenServer(), includeCommand, sampleProject)});
}

// Reads raw bytes, so the comparison sees exactly what is stored. A file that can't be opened
// gives an empty string, which then fails the comparison under the file's name; the empty check is
// needed there because back() requires at least one character. Only a single final newline is
// dropped.
std::string readFixture(const std::string& name) {
    std::ifstream file(std::string(LANTERNFIG_FIXTURES_DIR) + "/scan-report/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::string content = text.str();
    // The files end with a newline, as printed by the command-line tool.
    if (!content.empty() && content.back() == '\n') content.pop_back();
    return content;
}

TEST(ScanReport, GoldenCompactAndPretty) {
    struct Case {
        const char* file;
        bool includeCommand;
        bool pretty;
    } cases[] = {
        {"compact.json", false, false},
        {"pretty-with-command.json", true, true},
    };
    for (const auto& c : cases) {
        std::string text = JSONOutput::string(sampleReport(c.includeCommand), c.pretty);
        EXPECT_EQ(text, readFixture(c.file)) << c.file;
        // JSON allows a slash with or without a backslash before it; the paths in the samples must
        // come out plain.
        EXPECT_EQ(text.find("\\/"), std::string::npos) << c.file;
        // The rows read back must equal rows built afresh, so the text may lose nothing of them.
        auto readBack = scanReportFromJson(Json::parse(text));
        EXPECT_EQ(readBack.servers, sampleReport(c.includeCommand).servers) << c.file;
        EXPECT_EQ(readBack.scannedAt, Timestamp::fromSeconds(1714566896)) << c.file;
        EXPECT_EQ(readBack.version, 1) << c.file;
    }
}

TEST(ScanReport, RowsFromServers) {
    // The project is whatever the look-up names for the server.
    EXPECT_EQ(ServerReport(viteServer(), false, sampleProject).project, "shop");
    EXPECT_EQ(ServerReport(postgresServer(), false, sampleProject).project, std::nullopt);

    auto vite = ServerReport(viteServer(), false, sampleProject);
    // The address to open is rebuilt from the endpoint, never the page's own.
    EXPECT_EQ(vite.url, "http://localhost:5173");
    EXPECT_EQ(vite.address, "http://localhost:5173");
    EXPECT_EQ(vite.state, "active");

    auto postgres = ServerReport(postgresServer(), false, sampleProject);
    // A tcp endpoint gives no address to open, so url stays empty, while address still names host
    // and port, as localhost although the server listens on 0.0.0.0.
    EXPECT_EQ(postgres.url, std::nullopt);
    EXPECT_EQ(postgres.address, "localhost:5432");
    EXPECT_EQ(postgres.process.command, std::nullopt);
    EXPECT_EQ(postgres.process.cwd, std::nullopt);
    // An absent value leaves out its key altogether instead of writing null.
    Json row = toJson(postgres);
    for (const char* key : {"url", "title", "provider", "project"}) EXPECT_FALSE(row.contains(key)) << key;
    for (const char* key : {"command", "cwd"}) EXPECT_FALSE(row["process"].contains(key)) << key;

    auto withCommand = ServerReport(postgresServer(), true, sampleProject);
    EXPECT_EQ(withCommand.process.command, postgresServer().process.commandLine);
    EXPECT_EQ(withCommand.process.cwd, "/var/lib/postgresql/15/main");

    // Asked for, but the process keeps them to itself.
    auto hidden = ServerReport(hiddenServer(), true, sampleProject);
    Json hiddenRow = toJson(hidden);
    for (const char* key : {"command", "cwd", "path", "startTime"}) {
        EXPECT_FALSE(hiddenRow["process"].contains(key)) << key;
    }
    EXPECT_EQ(hiddenRow["process"]["restricted"], true);
}

TEST(ScanReport, WritesEmptyScanAndRefusesWhatJsonCannotHold) {
    ScanReport empty(scannedAt, {});
    // Keys come out in alphabetical order, and the empty list is still written, which the reader
    // needs: it refuses a document without servers.
    EXPECT_EQ(JSONOutput::string(empty, false), R"({"scannedAt":"2024-05-01T12:34:56Z","servers":[],"version":1})");
    EXPECT_EQ(JSONOutput::string(empty, true),
              "{\n  \"scannedAt\": \"2024-05-01T12:34:56Z\",\n  \"servers\": [],\n  \"version\": 1\n}");

    // JSON has no NaN or infinity. One such score in one row turns the whole text into {}, not a
    // report without that row, and the same goes for a list of rows, a single row or an infinite
    // scan time.
    auto broken = sampleReport(false);
    broken.servers[0].provider->score = std::nan("");
    auto infinite = sampleReport(false);
    infinite.servers[0].provider->score = -INFINITY;
    ScanReport undated(Timestamp::fromSeconds(INFINITY), {});
    for (bool pretty : {false, true}) {
        EXPECT_EQ(JSONOutput::string(broken, pretty), "{}");
        EXPECT_EQ(JSONOutput::string(infinite, pretty), "{}");
        EXPECT_EQ(JSONOutput::string(broken.servers, pretty), "{}");
        EXPECT_EQ(JSONOutput::string(broken.servers[0], pretty), "{}");
        EXPECT_EQ(JSONOutput::string(undated, pretty), "{}");
    }
    // The encoder throws where string gives {}, so a caller that wants to know of the failure has
    // to use the encoder.
    EXPECT_THROW(JSONOutput::encoder(false).encode(broken), json::EncodingError);

    // Names come from the system as bytes; a stray byte is replaced, not fatal.
    const ProjectLookup cafe = [](const Server&) { return std::optional<Project>(Project{"caf\xe9", "/srv/caf\xe9"}); };
    // The byte E9 alone is not valid UTF-8, so it becomes EF BF BD, the UTF-8 form of the
    // replacement character U+FFFD.
    EXPECT_NE(JSONOutput::string(ServerReport(postgresServer(), false, cafe), false).find("\"project\":\"caf\xef\xbf\xbd\""),
              std::string::npos);
}

TEST(ScanReport, ReadingChecksRequiredKeysAndTypes) {
    Json good = Json::parse(JSONOutput::string(sampleReport(true), false));
    // The unchanged document has to read first; otherwise the cases below could throw for a reason
    // other than their own change.
    ASSERT_NO_THROW(scanReportFromJson(good));

    Json newer = good;
    // A higher version and an unknown key don't stop the reading, and the version is passed on as
    // read.
    newer["version"] = 2;
    newer["servers"][0]["somethingNew"] = {1, 2};
    EXPECT_EQ(scanReportFromJson(newer).version, 2);

    struct Case {
        const char* name;
        void (*mutate)(Json&);
    } cases[] = {
        {"no servers", [](Json& j) { j.erase("servers"); }},
        {"servers not a list", [](Json& j) { j["servers"] = Json::object(); }},
        {"version as text", [](Json& j) { j["version"] = "1"; }},
        {"fractional seconds", [](Json& j) { j["scannedAt"] = "2024-05-01T12:34:56.750Z"; }},
        {"row without address", [](Json& j) { j["servers"][0].erase("address"); }},
        {"port out of range", [](Json& j) { j["servers"][0]["port"] = 70000; }},
        {"process without restricted", [](Json& j) { j["servers"][0]["process"].erase("restricted"); }},
        {"evidence not a list", [](Json& j) { j["servers"][0]["provider"]["evidence"] = "x"; }},
        {"score as text", [](Json& j) { j["servers"][0]["provider"]["score"] = "0.85"; }},
        {"endpoint without scheme", [](Json& j) { j["servers"][1]["endpoint"].erase("scheme"); }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so the changes don't add up. Port 70000, for
        // example, is still a number and fails only by its range, which ends at 65535.
        Json broken = good;
        c.mutate(broken);
        EXPECT_THROW(scanReportFromJson(broken), DecodingError) << c.name;
    }
}

}  // namespace
}  // namespace lanternfig
