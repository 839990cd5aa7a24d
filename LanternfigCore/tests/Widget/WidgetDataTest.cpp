/*
 * Covers the data handed to widgets from both ends: the JSON form of WidgetData and the building
 * of a WidgetServer row. The coding tests hold the writer to exact bytes from a golden file, while
 * the reader must also accept looser forms of the same value. The row tests start from a local
 * Server or from a synced ServerSnapshot with an optional host name, and check which title,
 * subtitle, link and copy text result. The two sources differ mainly in which address they can
 * offer.
 */
#include "Widget/WidgetData.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Support/SyncCoding.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

// Binary mode keeps line endings as they are, which matters for a comparison byte by byte. A file
// that cannot be opened gives an empty string and no error, so the caller has to check for that.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(LANTERNFIG_FIXTURES_DIR) + "/widget-data/" + name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The value of the golden file: a fractional and a whole millisecond date, a
// row with and one without its optional fields, text that needs escaping.
WidgetData goldenData() {
    // Dates are written in milliseconds, so 1/1024 s becomes 0.9765625 ms, a fraction that a
    // double holds exactly and that must survive the round trip. The second source's date is a
    // whole 1700000001500 ms. That source also covers an empty server list, a name with a UTF-8
    // letter and quotes, and both flags reversed.
    WidgetSource local{"local",
                       "Work laptop",
                       Timestamp::fromSeconds(1700000000 + 1.0 / 1024),
                       true,
                       false,
                       {WidgetServer("0123456789abcdef", 5432, "postgres", std::nullopt, false, std::nullopt,
                                     "localhost:5432"),
                        WidgetServer("fedcba9876543210", 5173, "Vite", "node", true,
                                     Url::parse("http://192.168.1.20:5173"), "http://192.168.1.20:5173")}};
    WidgetSource peer{"peer", "Caf\xC3\xA9 \"Bar\"", Timestamp::fromSeconds(1700000001.5), false, true, {}};
    return WidgetData{"mycelium", {local, peer}};
}

TEST(WidgetDataCoding, GoldenBytesBothWays) {
    std::string golden = fixture("golden.json");
    // Stops here when the fixture is missing, so the failure points to the file and not to the
    // coding.
    ASSERT_FALSE(golden.empty());
    // Each direction is checked against the file and not against the other. A round trip alone
    // would still pass if writer and reader changed together, and data stored earlier would then
    // no longer be readable.
    EXPECT_EQ(SyncCoding::encode(toJson(goldenData())), golden);
    EXPECT_EQ(widgetDataFromJson(SyncCoding::decode(golden)), goldenData());
}

TEST(WidgetDataCoding, ReaderAcceptsOtherWritersForms) {
    // Unescaped slashes, another key order, whitespace, null optionals, extra
    // keys at every level and an integer date all read as the same value.
    const char* text = R"({
        "themeID": "mycelium", "version": 7,
        "sources": [{"servers": [{"title": "Vite", "port": 5173, "id": "fedcba9876543210", "exposed": true,
                                  "copyText": "http://192.168.1.20:5173", "openURL": "http://192.168.1.20:5173",
                                  "subtitle": "node", "pid": 12},
                                 {"title": "postgres", "port": 5432.0, "id": "0123456789abcdef", "exposed": false,
                                  "copyText": "localhost:5432", "openURL": null, "subtitle": null}],
                     "updatedAt": 1700000000500, "revoked": false, "name": "Work laptop", "id": "local",
                     "canStop": true, "colour": {"r": 1}}]})";
    WidgetData data = widgetDataFromJson(SyncCoding::decode(text));
    ASSERT_EQ(data.sources.size(), 1u);
    const auto& source = data.sources[0];
    // The integer 1700000000500 is in milliseconds, so dividing by 1000 gives 1700000000.5
    // seconds.
    EXPECT_EQ(source.updatedAt, Timestamp::fromSeconds(1700000000.5));
    ASSERT_EQ(source.servers.size(), 2u);
    // The text lists the two servers the other way round from goldenData, and the reader keeps the
    // order it finds, so the indexes cross over. The port written as 5432.0 has to equal 5432 for
    // the second one to match.
    EXPECT_EQ(source.servers[0], goldenData().sources[0].servers[1]);
    EXPECT_EQ(source.servers[1], goldenData().sources[0].servers[0]);
}

TEST(WidgetDataCoding, EmptyDataIsTheDefaultThemeWithNoSources) {
    EXPECT_EQ(WidgetData::empty().themeID, "mycelium");
    EXPECT_TRUE(WidgetData::empty().sources.empty());
    // Keys come out in alphabetical order and without spaces, and an empty list is written out
    // instead of being left off.
    EXPECT_EQ(SyncCoding::encode(toJson(WidgetData::empty())), R"({"sources":[],"themeID":"mycelium"})");
}

ProcessIdentity process(const std::string& name) {
    ProcessIdentity p;
    p.pid = 4100;
    p.startTime = 1700000000;
    p.name = name;
    p.executablePath = "/usr/bin/" + name;
    return p;
}

TEST(WidgetServerRow, FromALocalServer) {
    Provider vite;
    vite.name = "Vite";
    vite.confidence = Confidence::known;

    struct Case {
        const char* what;
        Endpoint endpoint;
        std::optional<Provider> provider;
        WidgetServer expected;  // id is filled from the server
    } cases[] = {
        {"identified, loopback", {5173, Scheme::http, Exposure::loopback, {"127.0.0.1"}}, vite,
         WidgetServer("", 5173, "Vite", "node", false, Url::parse("http://localhost:5173"),
                      "http://localhost:5173")},
        {"unidentified: process name, no subtitle", {8443, Scheme::https, Exposure::network, {"0.0.0.0"}},
         std::nullopt,
         WidgetServer("", 8443, "node", std::nullopt, true, Url::parse("https://localhost:8443"),
                      "https://localhost:8443")},
        {"plain tcp: no address to open", {5432, Scheme::tcp, Exposure::network, {"192.168.1.20"}}, std::nullopt,
         WidgetServer("", 5432, "node", std::nullopt, true, std::nullopt, "192.168.1.20:5432")},
    };
    for (const auto& c : cases) {
        Server server = testing::makeServer(c.endpoint, process("node"), ServerState::active, Timestamp::fromSeconds(1),
                                            Timestamp::fromSeconds(2));
        server.provider = c.provider;
        WidgetServer expected = c.expected;
        // The table cannot know the id that makeServer produces, so it is copied in. The
        // comparison then still checks that the row takes over the server's id.
        expected.id = server.id;
        EXPECT_EQ(WidgetServer(server), expected) << c.what;
    }
}

TEST(WidgetServerRow, AHolderThatCannotBeSeenIsNotNamedPidZero) {
    ProcessIdentity unseen;
    // A pid of 0 marks a process whose details could not be read. Its name must not reach the user
    // as if it were a real process, so the row says "pid unknown" instead.
    unseen.pid = 0;
    unseen.name = "pid 0";  // the scan's stand-in
    Server server = testing::makeServer(Endpoint{8081, Scheme::http, Exposure::network, {"0.0.0.0"}}, unseen,
                                        ServerState::active, Timestamp::fromSeconds(1), Timestamp::fromSeconds(2));
    EXPECT_EQ(WidgetServer(server).title, "pid unknown");
    EXPECT_EQ(WidgetServer(server).subtitle, std::nullopt);
    // Once there is a provider, the replacement text moves to the subtitle, just as an ordinary
    // process name would.
    server.provider = Provider{"Vite", "dev server", Confidence::strong, 0.8, std::nullopt, {}};
    EXPECT_EQ(WidgetServer(server).title, "Vite");
    EXPECT_EQ(WidgetServer(server).subtitle, "pid unknown");
}

TEST(WidgetServerRow, FromASyncedSnapshot) {
    // Scheme, exposure and provider are optional here, and the cases leave out each in turn. The
    // process name is the same throughout, so the title and subtitle checks below depend only on
    // the provider.
    auto snapshot = [](std::optional<Scheme> scheme, std::optional<Exposure> exposure, std::uint16_t port,
                       std::optional<std::string> provider) {
        ServerSnapshot s;
        s.id = "abcdef0123456789";
        s.port = port;
        s.providerName = provider;
        s.processName = "node";
        s.scheme = scheme;
        s.exposure = exposure;
        return s;
    };
    // A link needs three things: a host name, an exposure of network, and a scheme other than tcp,
    // where an absent scheme counts as http. The result must also parse as a URL, which the space
    // in "my studio" prevents. With a link, the copy text is that link; otherwise it is host and
    // port, with localhost standing in for a missing host name.
    struct Case {
        const char* what;
        ServerSnapshot snapshot;
        std::optional<std::string> hostName;
        std::optional<std::string> openURL;
        std::string copyText;
    } cases[] = {
        {"network https with host", snapshot(Scheme::https, Exposure::network, 5173, "Vite"), "studio.local",
         "https://studio.local:5173", "https://studio.local:5173"},
        {"absent scheme counts as http", snapshot(std::nullopt, Exposure::network, 8080, std::nullopt),
         "studio.local", "http://studio.local:8080", "http://studio.local:8080"},
        {"tcp: host and port only", snapshot(Scheme::tcp, Exposure::network, 5173, "Vite"), "studio.local",
         std::nullopt, "studio.local:5173"},
        {"loopback cannot be reached by name", snapshot(Scheme::http, Exposure::loopback, 3000, std::nullopt),
         "studio.local", std::nullopt, "studio.local:3000"},
        {"no host name", snapshot(Scheme::http, Exposure::loopback, 3000, std::nullopt), std::nullopt,
         std::nullopt, "localhost:3000"},
        {"absent exposure is not network", snapshot(Scheme::http, std::nullopt, 3000, std::nullopt),
         "studio.local", std::nullopt, "studio.local:3000"},
        {"a host that makes no URL", snapshot(Scheme::http, Exposure::network, 3000, std::nullopt),
         "my studio", std::nullopt, "my studio:3000"},
    };
    for (const auto& c : cases) {
        WidgetServer row(c.snapshot, c.hostName);
        EXPECT_EQ(row.id, "abcdef0123456789") << c.what;
        EXPECT_EQ(row.port, c.snapshot.port) << c.what;
        // The link is turned into optional text first, so one comparison covers both its presence
        // and its spelling.
        EXPECT_EQ(row.openURL ? std::optional(row.openURL->text()) : std::nullopt, c.openURL) << c.what;
        EXPECT_EQ(row.copyText, c.copyText) << c.what;
        // An empty optional never equals a value, so an absent exposure gives false here and the
        // row counts as not exposed.
        EXPECT_EQ(row.exposed, c.snapshot.exposure == Exposure::network) << c.what;
        if (c.snapshot.providerName) {
            EXPECT_EQ(row.title, *c.snapshot.providerName) << c.what;
            EXPECT_EQ(row.subtitle, "node") << c.what;
        } else {
            EXPECT_EQ(row.title, "node") << c.what;
            EXPECT_EQ(row.subtitle, std::nullopt) << c.what;
        }
    }
}

}  // namespace
}  // namespace lanternfig
