/*
 * Checks what the list command prints, as JSON and as lines, in two ways. Most tests feed made-up
 * servers through an injected scan, so rows, order and failures are exact and no real port
 * matters. The live test instead starts a listener, runs the built binary as a child process and
 * looks its row up by port. Expected reports are built with the same report classes as the
 * command's, so those comparisons check which rows and options were chosen, while the literal
 * texts check the format itself.
 */
#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "Command.h"
#include "ListCommand.h"
#include "ListFormat.h"
#include "Report/JSONOutput.h"
#include "SocketTable/SocketTableError.h"
#include "Support/OutsideText.h"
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
    // The token is a marker: finding "s3cret" in the output means the command line was printed.
    process.commandLine = std::vector<std::string>{process.name, "--token=s3cret"};
    process.workingDirectory = "/srv/code/" + process.name;
    Server server = testing::makeServer(testing::makeEndpoint(port, scheme), process, ServerState::active);
    server.provider = std::move(provider);
    return server;
}

// A web server, a plain TCP listener and a desktop application's web server.
std::vector<Server> mixedServers() {
    // Tests rely on these positions: 0 is the desktop application, 1 postgres, 2 the Vite server
    // with the sole provider. The ports run downwards (8000, 5432, 5173), so a list that comes out
    // ascending was really sorted.
    return {
        makeServer(8000, 31, "editor", "/var/lib/flatpak/app/org.example.Editor/x86_64/stable/active/files/editor",
                   Scheme::http),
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
    // The scan time differs from run to run, so it is taken from the printed report; the rest is
    // built independently. A time that can't be parsed yields a text no report equals, which fails
    // the caller's comparison.
    auto scannedAt = json::parseIso8601(Json::parse(printed).at("scannedAt").get<std::string>());
    if (!scannedAt) return "unparsable scannedAt";
    std::vector<ServerReport> reports;
    for (const auto& server : rows) reports.emplace_back(server, commandLines);
    return JSONOutput::string(ScanReport(*scannedAt, reports), pretty) + "\n";
}

TEST(ListReport, JsonOutputFollowsTheOptions) {
    // The expected rows are in port order, 5173, 5432, 8000. Without --all just Vite remains:
    // postgres speaks plain TCP, and the editor is hidden although it speaks HTTP, because it is a
    // desktop application.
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
        // The token must appear exactly when --command-lines was given; comparing the two truth
        // values checks both directions at once.
        EXPECT_EQ(result.out.find("s3cret") != std::string::npos, c.commandLines) << result.out;
    }

    // Just the tail is compared, since the scan time before it changes. No servers still means a
    // complete report with an empty array, not empty output.
    auto empty = runOn({}, {"--json"});
    EXPECT_EQ(empty.status, exitSuccess);
    EXPECT_TRUE(empty.out.ends_with(R"(","servers":[],"version":1})"
                                    "\n"))
        << empty.out;
}

TEST(ListReport, UsageScanAndWriteFailures) {
    // --pretty and --command-lines are refused without --json, and --json takes no value.
    for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
             {"--pretty"}, {"--command-lines"}, {"--json", "--bogus"}, {"--json=1"}}) {
        auto result = runOn(mixedServers(), arguments);
        EXPECT_EQ(result.status, exitUsage) << arguments.back();
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with("lanternfig list: ")) << result.err;
    }

    std::ostringstream out, err;
    // The scan throws before anything is written, so standard output stays empty and the reason
    // goes to standard error.
    int status = runList({"--json"}, Streams{out, err}, [](Timestamp) -> std::vector<Server> {
        throw SocketTableError::unreadable(EACCES, "socket(AF_NETLINK, NETLINK_SOCK_DIAG)");
    });
    EXPECT_EQ(status, exitFailure);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Couldn't read the list of listening ports.\n");

    auto servers = mixedServers();
    // JSON has no form for NaN, so this one score makes the whole report unwritable. The command
    // then prints an empty object, still valid JSON, and signals the failure by its status and on
    // standard error.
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
    // Dropping the last server removes Vite, the one the default list shows; the two left are
    // counted as hidden.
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
    // The output is read to its end before waiting, since a child blocked on a full pipe would
    // never exit. EXPECT is used because ASSERT can't return from a function that has a result.
    EXPECT_EQ(cli.wait(), 0) << output;

    // A standard JSON tool accepts it as it stands.
    auto tool = ChildProcess::start({"/usr/bin/python3", "-m", "json.tool"});
    tool.send(output);
    // json.tool reads until end of input, so it would wait forever if this stayed open.
    tool.closeInput();
    tool.readAll();
    EXPECT_EQ(tool.wait(), 0) << output;
    return Json::parse(output);
}

// The pointer leads into `report`, so the report must outlive it: keep it in a variable before
// reading the row. Null means that no row has the port.
const Json* rowOnPort(const Json& report, std::uint16_t port) {
    for (const auto& row : report.at("servers")) {
        if (row.at("port") == port) return &row;
    }
    return nullptr;
}

// Every code point of `text` that must not reach a terminal raw (line ends
// of the output itself aside).
std::vector<char32_t> rawControls(const std::string& text) {
    std::vector<char32_t> found;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (int32_t i = 0, length = static_cast<int32_t>(text.size()); i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past the character it reads and gives a negative c for malformed UTF-8.
        // That is counted as a finding too, so a text cut in the middle of a character fails the
        // test.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || (c != '\n' && OutsideText::isInvisibleControl(static_cast<char32_t>(c)))) {
            found.push_back(static_cast<char32_t>(c));
        }
    }
    return found;
}

// Page titles, process names and arguments built to reorder or flood what is
// read: in the lines and in the report, nothing of them reaches the terminal
// raw, nothing is longer than the bound, and the report stays JSON that reads
// back to the bounded texts.
TEST(ListReport, HostileTextNeitherReordersNorOverflows) {
    std::vector<std::pair<std::string, std::string>> hostile;  // what, text
    for (char32_t c : {U'\u202a', U'\u202b', U'\u202c', U'\u202d', U'\u202e', U'\u2066', U'\u2067',
                       U'\u2068', U'\u2069', U'\u200b', U'\u200c', U'\u200d', U'\u200e', U'\u200f',
                       U'\u061c'}) {
        std::string encoded;
        char32_t code = c;
        // Encodes the code point as UTF-8 by hand. U+061C is below 0x800 and takes two bytes, D8
        // 9C; U+202E takes three, E2 80 AE.
        if (code < 0x800) {
            encoded = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
        } else {
            encoded = {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (code & 0x3F))};
        }
        char what[32];
        std::snprintf(what, sizeof what, "U+%04X", static_cast<unsigned>(c));
        hostile.emplace_back(what, "admin" + encoded + "txt.exe");
    }
    std::string marks;
    // Each mark is two bytes, so this text is 60,001 bytes long yet has a single base letter.
    for (int i = 0; i < 30000; ++i) marks += "\xCC\x81";
    hostile.emplace_back("30,000 combining marks", "Z" + marks);
    hostile.emplace_back("a terminal title sequence and a C1 control", "a\x1b]0;pwned\x07b\xC2\x9B" "2J");
    hostile.emplace_back("64 KiB of text", std::string(65536, 'x'));

    for (const auto& [what, text] : hostile) {
        SCOPED_TRACE(what);
        // The same text goes into the name, path, title and arguments, so each way to the output
        // is tried in one run.
        Server server = makeServer(8000, 31, text, "/srv/" + text, Scheme::http);
        server.pageTitle = text;
        server.process.commandLine = std::vector<std::string>{text, "--title=" + text};

        auto lines = runOn({server}, {"--all"});
        ASSERT_EQ(lines.status, 0);
        EXPECT_TRUE(rawControls(lines.out).empty()) << lines.out;
        // The title column wraps its text in quotes, hence two bytes above the limit.
        for (const auto& column : listColumns(server)) EXPECT_LE(column.size(), OutsideText::byteLimit + 2);

        auto report = runOn({server}, {"--json", "--all", "--command-lines"});
        ASSERT_EQ(report.status, 0);
        EXPECT_TRUE(rawControls(report.out).empty());
        Json parsed;
        ASSERT_NO_THROW(parsed = Json::parse(report.out));
        const Json& row = parsed.at("servers").at(0);
        // Parsing undoes the JSON escapes, so equality here shows that controls were escaped
        // rather than dropped or replaced.
        const std::string bounded = OutsideText::bounded(text);
        EXPECT_EQ(row.at("title"), bounded) << "the same text reads back, only bounded";
        EXPECT_EQ(row.at("process").at("name"), bounded);
        for (const auto& argument : row.at("process").at("command")) {
            EXPECT_LE(argument.get<std::string>().size(), OutsideText::byteLimit);
        }
        EXPECT_LE(row.at("process").at("path").get<std::string>().size(), OutsideText::byteLimit);
        // Unbounded, the 64 KiB text in five fields would come to at least 327,680 bytes.
        EXPECT_LE(report.out.size(), 20000u);
    }
}

TEST(ListReportLive, ReportsTheListenersThatRun) {
    auto tcp = ListenerProcess::start({"--listen", "127.0.0.1", "--listen", "::1"});

    Json all = reportOf({"--json", "--all"});
    EXPECT_EQ(all.at("version"), 1);
    // The port is looked up because other programs' listeners may be in the report as well.
    const Json* row = rowOnPort(all, tcp.port());
    ASSERT_NE(row, nullptr) << all.dump();
    EXPECT_EQ(row->at("pid"), tcp.pid());
    EXPECT_EQ(row->at("address"), "localhost:" + std::to_string(tcp.port()));
    // Listening on both loopback addresses gives one row with two addresses, not two rows.
    EXPECT_EQ(row->at("endpoint").at("addresses"), Json::parse(R"(["127.0.0.1","::1"])"));
    EXPECT_EQ(row->at("endpoint").at("scheme"), "tcp");
    EXPECT_FALSE(row->contains("url"));
    EXPECT_FALSE(row->at("process").contains("command"));

    Json withCommand = reportOf({"--json", "--all", "--command-lines", "--pretty"});
    // `row` now points into the second report.
    row = rowOnPort(withCommand, tcp.port());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("process").at("command").at(0), testing::binDir() + "/lanternfig-test-listener");

    // A plain TCP listener is not a web server: the default list leaves it out.
    EXPECT_EQ(rowOnPort(reportOf({"--json"}), tcp.port()), nullptr);
}

}  // namespace
}  // namespace lanternfig::cli
