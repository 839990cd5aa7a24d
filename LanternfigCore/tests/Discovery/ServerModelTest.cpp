/*
 * Pins down the plain data types that describe a found server: how its id is derived, how
 * confidence and exposure are decided, and what its JSON forms contain. Most tests start from one
 * fixed process and server, so ids and JSON text can be compared with literal values. The id is
 * computed when a server is built and then carried along, through later edits and through JSON.
 * The last test covers the flat snapshot made from a server.
 */
#include "Discovery/ServerModel.h"
#include "Discovery/ServerSnapshot.h"
#include "testing/Servers.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

// The values are fixed because the expected ids depend on them. startTicks holds the same number
// as startTime, yet the two are separate fields, and the id tests below move one without the
// other.
ProcessIdentity nodeProcess() {
    ProcessIdentity p;
    p.pid = 10;
    p.startTime = 1700000000;
    p.startTicks = 1700000000;
    p.name = "node";
    p.executablePath = "/usr/bin/node";
    return p;
}

// Leaves provider, homepage and page title unset, so tests can add what they need. Both addresses
// are loopback ones.
Server makeServer() {
    return testing::makeServer(testing::makeEndpoint(3000, Scheme::http, {"127.0.0.1", "::1"}), nodeProcess(),
                               ServerState::discovered, Timestamp::fromSeconds(1700000000),
                               Timestamp::fromSeconds(1700000005));
}

// The literal ids guard the recipe itself: comparing two computed ids would not notice if the
// recipe changed for both. The other checks show which inputs count and which do not.
TEST(ServerId, KnownAnswersAndFallbacks) {
    ProcessIdentity uninspected;
    uninspected.pid = 4242;
    uninspected.name = "pid 4242";
    // Copies made before the edits, so emptyPath and negative each differ from uninspected in a
    // single field.
    ProcessIdentity emptyPath = uninspected;
    emptyPath.executablePath = "";
    ProcessIdentity negative = uninspected;
    negative.pid = -1;

    struct Case {
        const char* what;
        std::uint16_t port;
        ProcessIdentity process;
        std::string expected;
    } cases[] = {
        {"path, pid and start time", 3000, nodeProcess(), "c233ce21190ca879"},
        {"no start time, no path: name and 0", 3000, uninspected, "87451d70c81cc043"},
    };
    for (const auto& c : cases) EXPECT_EQ(Server::makeID(c.port, c.process), c.expected) << c.what;

    // An empty path is present and replaces the name; a negative pid keeps its sign.
    EXPECT_NE(Server::makeID(3000, emptyPath), Server::makeID(3000, uninspected));
    EXPECT_NE(Server::makeID(3000, negative), Server::makeID(3000, uninspected));
    auto renamed = nodeProcess();
    renamed.name = "something else";
    EXPECT_EQ(Server::makeID(3000, renamed), "c233ce21190ca879") << "the name does not count once a path exists";

    // The start counts in ticks after boot. The time of day it works out to
    // moves when the clock is stepped, and two programs started on either
    // side of the step must still name the server alike.
    auto afterClockStep = nodeProcess();
    *afterClockStep.startTime += 28;
    // The start time is now 1700000028 while the ticks are unchanged, so the id stays.
    EXPECT_EQ(Server::makeID(3000, afterClockStep), "c233ce21190ca879");
    auto laterProcess = nodeProcess();
    *laterProcess.startTicks += 1;
    // One tick is enough to tell apart two processes that were given the same pid.
    EXPECT_NE(Server::makeID(3000, laterProcess), "c233ce21190ca879");
}

// The id does not follow later edits. Code that changes the port of an existing server keeps the
// id made for the old port.
TEST(ServerId, DerivedOnceAtConstruction) {
    Server s = makeServer();
    EXPECT_EQ(s.id, "c233ce21190ca879");
    s.endpoint.port = 4000;
    EXPECT_EQ(s.id, "c233ce21190ca879");
}

TEST(ConfidenceOrder, FollowsCaseOrder) {
    EXPECT_LT(Confidence::strong, Confidence::known);
    EXPECT_LT(Confidence::unknown, Confidence::weak);
    // The comparison is strict, so equal values are not less than each other.
    EXPECT_FALSE(Confidence::weak < Confidence::weak);
    EXPECT_EQ(std::size(allConfidences), 4u);
}

TEST(EnumRawValues, UnknownTextGivesNothing) {
    EXPECT_EQ(serverStateFromRaw("active"), ServerState::active);
    // Matching is case-sensitive, and text that fits no value gives an empty optional, not an
    // exception.
    EXPECT_EQ(serverStateFromRaw("Active"), std::nullopt);
    EXPECT_EQ(schemeFromRaw("https"), Scheme::https);
    EXPECT_EQ(confidenceFromRaw(""), std::nullopt);
}

TEST(Exposure, WildcardsAndConcreteAddressesAreNetwork) {
    EXPECT_EQ(Endpoint::exposureOf({}), Exposure::loopback);
    EXPECT_EQ(Endpoint::exposureOf({"127.0.0.1", "::1", "127.5.5.5"}), Exposure::loopback);
    EXPECT_EQ(Endpoint::exposureOf({"127.0.0.1", "0.0.0.0"}), Exposure::network);
    EXPECT_EQ(Endpoint::exposureOf({"::"}), Exposure::network);
    EXPECT_EQ(Endpoint::exposureOf({"192.168.1.4"}), Exposure::network);
}

TEST(ServerJson, MinimalServerWritesSixKeysInDeclarationOrder) {
    Json j = toJson(makeServer(), DateEncoding::millisecondsSince1970);
    // Keys are gathered by iteration because their order is part of the check. Fields that are not
    // set, such as provider and homepage, leave no key at all rather than a null.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "endpoint", "process", "state", "firstSeen", "lastSeen"}));
    // startTicks is set on this process but must not show up in the text.
    EXPECT_EQ(j["process"].dump(),
              R"({"pid":10,"startTime":1700000000,"name":"node","executablePath":"/usr/bin/node","restricted":false})");
    EXPECT_EQ(j["endpoint"]["boundAddresses"].size(), 2u);
}

TEST(ServerJson, RoundTripsEveryField) {
    Server s = makeServer();
    s.provider = Provider{"Vite", "frontend", Confidence::strong, 0.93, "Node.js", {"server header"}};
    s.homepage = Url::parse("http://127.0.0.1:3000");
    s.pageTitle = "App";
    s.process.commandLine = std::vector<std::string>{"node", "vite"};
    s.process.uid = 1000;
    s.process.workingDirectory = "/home/me/app";
    // The start in ticks names the process on this computer only; the JSON
    // forms carry the start time alone, and the id as it was made.
    Server decoded = s;
    // The id is left as it is, although the decoded process has no ticks: it must be read from the
    // JSON, since the value it was derived from is gone.
    decoded.process.startTicks.reset();
    for (auto encoding : {DateEncoding::secondsSinceReferenceDate, DateEncoding::millisecondsSince1970,
                          DateEncoding::iso8601}) {
        // Writer and reader must be given the same date encoding, because a date is read back
        // according to that argument.
        EXPECT_EQ(serverFromJson(toJson(s, encoding), encoding), decoded);
    }
}

TEST(ServerJson, DecodingRules) {
    // A provider without evidence reads as an empty list; without confidence it fails.
    Provider p = providerFromJson(Json::parse(R"({"name":"Vite","confidence":"weak"})"));
    EXPECT_TRUE(p.evidence.empty());
    EXPECT_THROW(providerFromJson(Json::parse(R"({"name":"Vite"})")), DecodingError);
    // A process without `restricted` is not restricted.
    EXPECT_FALSE(processIdentityFromJson(Json::parse(R"({"pid":1,"name":"x"})")).restricted);

    // The kind tells the failures apart: a value of the right type that is not allowed, a missing
    // key, or a value of the wrong type. 70000 is a valid JSON number, but a port ends at 65535,
    // and cutting it to 16 bits would silently give 4464.
    struct Case {
        const char* what;
        const char* json;
        DecodingError::Kind kind;
    } failures[] = {
        {"port beyond 16 bits", R"({"port":70000,"scheme":"tcp","exposure":"loopback","boundAddresses":[]})",
         DecodingError::Kind::dataCorrupted},
        {"unknown scheme", R"({"port":1,"scheme":"ftp","exposure":"loopback","boundAddresses":[]})",
         DecodingError::Kind::dataCorrupted},
        {"addresses missing", R"({"port":1,"scheme":"tcp","exposure":"loopback"})", DecodingError::Kind::keyNotFound},
        {"port as text", R"({"port":"1","scheme":"tcp","exposure":"loopback","boundAddresses":[]})",
         DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : failures) {
        // A plain EXPECT_THROW would check the exception type but not its kind, so the error is
        // caught by hand. Reaching the line after the call means nothing was thrown.
        try {
            endpointFromJson(Json::parse(c.json));
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what;
        }
    }
}

// A snapshot copies values out of the server. Without a provider its name and confidence are both
// absent, not empty text or the lowest confidence.
TEST(ServerSnapshot, FlattensAServerAndLeavesSharedAbsent) {
    Server s = makeServer();
    ServerSnapshot bare(s);
    EXPECT_FALSE(bare.providerName);
    EXPECT_FALSE(bare.providerConfidence);
    EXPECT_FALSE(bare.shared);
    EXPECT_FALSE(bare.url) << "the url is the homepage, not one built from the endpoint";
    EXPECT_EQ(bare.scheme, Scheme::http);

    s.provider = Provider{"Vite", std::nullopt, Confidence::known, std::nullopt, std::nullopt, {}};
    ServerSnapshot full(s);
    EXPECT_EQ(full.providerName, "Vite");
    EXPECT_EQ(full.providerConfidence, Confidence::known);
    // The fields still absent, such as shared, must survive the trip as absent for the two to be
    // equal.
    EXPECT_EQ(serverSnapshotFromJson(toJson(full)), full);
}

}  // namespace
}  // namespace lanternfig
