/*
 * Exercises the tracker that compares each scan of listening servers with the one before and
 * reports what appeared, changed, was respawned or disappeared. A test feeds scans with explicit
 * times to update(), then checks the returned events and the two sets the tracker keeps: active
 * servers and those recently gone. State builds up from call to call, so the order of the scans
 * matters and each test or case starts with a fresh tracker. The gone records serve to recognise a
 * restarted program on the same port, and are limited by age and by number.
 */
#include "Discovery/ServerTracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "testing/Servers.h"

namespace lanternfig {
namespace {

using testing::makeProvider;
using testing::makeServer;

// A fixed starting moment. Later times are written as t0 plus seconds, so no test depends on the
// real clock.
constexpr Timestamp t0{1700000000};

// Keeps the order of the input, which matters where the order of the gone records is checked.
std::vector<std::string> ids(const std::vector<Server>& servers) {
    std::vector<std::string> result;
    for (const auto& s : servers) result.push_back(s.id);
    return result;
}

std::vector<std::string> sortedIds(std::vector<Server> servers) {
    auto result = ids(servers);
    std::sort(result.begin(), result.end());
    return result;
}

TEST(ServerTracker, FirstScanAppearsThenRepeatsQuietly) {
    // The arguments are how many seconds a gone server is remembered and how many gone servers are
    // kept at most.
    ServerTracker tracker(120, 20);
    std::vector<Server> scan{makeServer(8080, 1), makeServer(3000, 2), makeServer(5173, 3)};

    auto events = tracker.update(scan, t0);
    ASSERT_EQ(events.size(), 3u);
    // The order expected comes from the ids, not from the order of the scan.
    auto expectedOrder = sortedIds(scan);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, ServerEvent::Kind::appeared);
        EXPECT_EQ(events[i].server.id, expectedOrder[i]) << "appearances come in ascending id order";
        EXPECT_EQ(events[i].server.state, ServerState::discovered);
        EXPECT_EQ(events[i].server.firstSeen, t0);
        EXPECT_EQ(events[i].server.lastSeen, t0);
    }
    EXPECT_TRUE(tracker.recentlyGone().empty());

    // The second sighting moves the state from discovered to active and advances lastSeen, but
    // neither counts as a change worth an event.
    EXPECT_TRUE(tracker.update(scan, t0 + 3).empty());
    for (const auto& [id, server] : tracker.active()) {
        EXPECT_EQ(server.state, ServerState::active);
        EXPECT_EQ(server.firstSeen, t0);
        EXPECT_EQ(server.lastSeen, t0 + 3);
    }
}

TEST(ServerTracker, RepeatedIdInOneScanUsesTheFirstRecord) {
    ServerTracker tracker(120, 20);
    Server first = makeServer(3000, 1);
    // A copy keeps the id, so the scan holds the same server twice. Only the second has a title,
    // which shows in the result which record was used.
    Server second = first;
    second.pageTitle = "second";
    auto events = tracker.update({first, second}, t0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].server.pageTitle, std::nullopt);
}

TEST(ServerTracker, MergesKnownServersAndReportsVisibleChanges) {
    Server stored = makeServer(3000, 7);
    stored.endpoint.boundAddresses = {"127.0.0.1", "::1"};
    stored.provider = makeProvider("Vite", Confidence::strong, 0.8, "Node.js");
    stored.homepage = Url::parse("http://localhost:3000");
    stored.pageTitle = "Shop";
    stored.process.commandLine = std::vector<std::string>{"node", "vite"};
    stored.process.workingDirectory = "/home/dev/shop";

    // Each change edits a copy of the stored server before the second scan, and changed says
    // whether that must produce an event.
    struct Case {
        const char* what;
        std::function<void(Server&)> change;
        bool changed;
    } cases[] = {
        {"same record", [](Server&) {}, false},
        {"nothing identified this time",
         [](Server& s) {
             s.provider.reset();
             s.homepage.reset();
             s.pageTitle.reset();
         },
         false},
        {"process details differ", [](Server& s) {
             s.process.commandLine = std::vector<std::string>{"node", "other"};
             s.process.workingDirectory = "/elsewhere";
         }, false},
        {"scheme", [](Server& s) { s.endpoint.scheme = Scheme::https; }, true},
        {"exposure", [](Server& s) { s.endpoint.exposure = Exposure::network; }, true},
        {"addresses in another order", [](Server& s) { s.endpoint.boundAddresses = {"::1", "127.0.0.1"}; }, true},
        {"provider score", [](Server& s) { s.provider->score = 0.9; }, true},
        {"provider evidence", [](Server& s) { s.provider->evidence = {"header"}; }, true},
        {"homepage", [](Server& s) { s.homepage = Url::parse("https://localhost:3000"); }, true},
        {"page title", [](Server& s) { s.pageTitle = "Shop admin"; }, true},
    };
    for (const auto& c : cases) {
        ServerTracker tracker(120, 20);
        tracker.update({stored}, t0);
        // The copy shares the stored id, so the tracker merges it into the known server rather
        // than adding a new one.
        Server scanned = stored;
        c.change(scanned);
        auto events = tracker.update({scanned}, t0 + 5);
        const Server& kept = tracker.active().at(stored.id);

        // The id already identifies the process, so different details in a later scan neither
        // replace the stored ones nor raise an event.
        EXPECT_EQ(kept.process, stored.process) << c.what << ": the stored process identity stays";
        // The endpoint is replaced as a whole. Its addresses are compared in order, so the same
        // two the other way round count as a change.
        EXPECT_EQ(kept.endpoint, scanned.endpoint) << c.what;
        // Provider, homepage and title are replaced only when the scan found one. A scan that
        // identifies nothing keeps the earlier values, so a single failed look does not make a
        // server lose its name.
        EXPECT_EQ(kept.provider, scanned.provider ? scanned.provider : stored.provider) << c.what;
        EXPECT_EQ(kept.homepage, scanned.homepage ? scanned.homepage : stored.homepage) << c.what;
        EXPECT_EQ(kept.pageTitle, scanned.pageTitle ? scanned.pageTitle : stored.pageTitle) << c.what;
        EXPECT_EQ(kept.state, ServerState::active) << c.what;
        EXPECT_EQ(kept.firstSeen, t0) << c.what;
        EXPECT_EQ(kept.lastSeen, t0 + 5) << c.what;
        if (c.changed) {
            ASSERT_EQ(events.size(), 1u) << c.what;
            // The event carries the merged record as it is now stored, not the raw one from the
            // scan.
            EXPECT_EQ(events[0], ServerEvent::changed(kept)) << c.what;
        } else {
            EXPECT_TRUE(events.empty()) << c.what;
        }
    }
}

// Covers when a new server counts as the successor of a gone one. A match needs the same port and
// the same program; a different user or executable path rules it out, and so does a holder that
// could not be inspected.
TEST(ServerTracker, RespawnMatching) {
    // These four share the port and the program name and differ by pid, which gives them different
    // ids.
    const Server a = makeServer(3000, 10), b = makeServer(3000, 11), c = makeServer(3000, 12),
                 other = makeServer(3000, 99);
    // Another program on the freed port, one we cannot see, and the same
    // program run by another user or from another executable.
    const Server python = makeServer(3000, 13, "python3"), unseen = makeServer(3000, 0, "pid 0");
    Server otherUser = makeServer(3000, 14), aWithPath = a, otherBuild = makeServer(3000, 15);
    // Edits after construction do not change the id, so aWithPath still has the id of a, and
    // sameBuild shares that of otherBuild. No case puts such a pair in one scan, where the second
    // would be dropped as a repeat.
    aWithPath.process.uid = 1000;
    aWithPath.process.executablePath = "/usr/bin/node";
    otherUser.process.uid = 1001;
    otherBuild.process.executablePath = "/opt/node-22/bin/node";
    Server sameBuild = otherBuild;
    sameBuild.process.executablePath = "/usr/bin/node";
    // What the last scan reports: the event's kind, its server and, for a respawn, the old one.
    struct Expected {
        ServerEvent::Kind kind;
        std::string id;
        std::optional<std::string> oldId;
    };
    using K = ServerEvent::Kind;
    struct Case {
        const char* what;
        // Each scan is its offset from t0 in seconds with the servers seen then. In the case about
        // pruning, a was last seen at 0 and is 500 seconds old when b arrives, far past the limit
        // of 120, yet b must still be matched to it before old records are thrown out.
        std::vector<std::pair<double, std::vector<Server>>> scans;
        std::vector<Expected> lastEvents;
        // The expected gone records, newest first. A respawn takes the old server out of this
        // list. An id that returns by itself leaves its old record in, so the same id can be
        // active and gone at once.
        std::vector<std::string> gone;
    } cases[] = {
        {"replaced within one scan", {{0, {a}}, {3, {b}}}, {{K::respawned, b.id, a.id}}, {}},
        // Killed from outside and restarted between two scans, while an older
        // process of the port is still among the gone: one event, naming the
        // process that was replaced.
        {"replaced within one scan beside an older gone record", {{0, {a, b}}, {1, {b}}, {2, {c}}},
         {{K::respawned, c.id, b.id}}, {a.id}},
        {"replaced within one scan by another program", {{0, {a}}, {3, {python}}},
         {{K::appeared, python.id, {}}, {K::disappeared, a.id, {}}}, {a.id}},
        {"replaced in a later scan", {{0, {a}}, {3, {}}, {6, {b}}}, {{K::respawned, b.id, a.id}}, {}},
        {"the more recent of two gone records", {{0, {a, b}}, {1, {b}}, {2, {}}, {3, {c}}},
         {{K::respawned, c.id, b.id}}, {a.id}},
        {"an id that returns is not its own replacement", {{0, {a}}, {3, {}}, {6, {a}}},
         {{K::appeared, a.id, {}}}, {a.id}},
        {"an id that returns replaces another gone record", {{0, {a, other}}, {1, {other}}, {2, {}}, {3, {a}}},
         {{K::respawned, a.id, other.id}}, {a.id}},
        {"matching comes before pruning", {{0, {a}}, {100, {}}, {500, {b}}}, {{K::respawned, b.id, a.id}}, {}},
        {"another program is a new server", {{0, {a}}, {3, {}}, {6, {python}}}, {{K::appeared, python.id, {}}},
         {a.id}},
        {"a holder we cannot see is a new server", {{0, {a}}, {3, {}}, {6, {unseen}}},
         {{K::appeared, unseen.id, {}}}, {a.id}},
        {"after an unseen holder", {{0, {unseen}}, {3, {}}, {6, {a}}}, {{K::appeared, a.id, {}}}, {unseen.id}},
        {"another user's process is a new server", {{0, {aWithPath}}, {3, {}}, {6, {otherUser}}},
         {{K::appeared, otherUser.id, {}}}, {aWithPath.id}},
        {"another executable of the same name", {{0, {aWithPath}}, {3, {}}, {6, {otherBuild}}},
         {{K::appeared, otherBuild.id, {}}}, {aWithPath.id}},
        {"the same executable again", {{0, {aWithPath}}, {3, {}}, {6, {sameBuild}}},
         {{K::respawned, sameBuild.id, aWithPath.id}}, {}},
        {"the same program behind another's record", {{0, {a}}, {1, {python}}, {2, {}}, {3, {b}}},
         {{K::respawned, b.id, a.id}}, {python.id}},
    };
    for (const auto& test : cases) {
        ServerTracker tracker(120, 20);
        std::vector<ServerEvent> events;
        // Each pass overwrites events, so only those of the last scan are left to compare.
        for (const auto& [at, scan] : test.scans) events = tracker.update(scan, t0 + at);
        // This must stop the test on a mismatch, because the loop below indexes both lists by the
        // same position.
        ASSERT_EQ(events.size(), test.lastEvents.size()) << test.what;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, test.lastEvents[i].kind) << test.what;
            EXPECT_EQ(events[i].server.id, test.lastEvents[i].id) << test.what;
            EXPECT_EQ(events[i].old ? std::optional(events[i].old->id) : std::nullopt, test.lastEvents[i].oldId)
                << test.what;
            if (events[i].old) {
                EXPECT_EQ(events[i].old->state, ServerState::disappeared) << test.what;
            }
        }
        EXPECT_EQ(ids(tracker.recentlyGone()), test.gone) << test.what;
        for (const auto& gone : tracker.recentlyGone()) {
            EXPECT_EQ(gone.state, ServerState::disappeared) << test.what;
            // lastSeen is the time of the last scan that contained the server, not of the one that
            // missed it.
            EXPECT_LT(gone.lastSeen, t0 + test.scans.back().first) << test.what << ": gone records keep their last sighting";
        }
    }
}

// Age is measured from the last scan that saw the server, here t0, and not from t0 + 1, when it
// was found missing. Measured from there, 120.001 would be an age of 119.001 and the record would
// wrongly stay. Exactly 120 is still kept.
TEST(ServerTracker, RetentionCountsFromLastSightingAndKeepsTheBoundary) {
    struct Case {
        double age;
        bool kept;
    } cases[] = {{0, true}, {119.999, true}, {120, true}, {120.001, false}, {500, false}};
    for (const auto& c : cases) {
        ServerTracker tracker(120, 20);
        // The server on port 4000 is in each scan, so the gone list can hold at most the one on
        // port 3000.
        tracker.update({makeServer(3000, 1), makeServer(4000, 2)}, t0);
        tracker.update({makeServer(4000, 2)}, t0 + 1);
        tracker.update({makeServer(4000, 2)}, t0 + c.age);
        EXPECT_EQ(tracker.recentlyGone().size(), c.kept ? 1u : 0u) << "age " << c.age;
    }
}

TEST(ServerTracker, CapKeepsTheNewestDisappearancesByDescendingId) {
    ServerTracker tracker(120, 20);
    // Different ports from the later batch, so that none of those servers can be taken for a
    // respawn of these two.
    std::vector<Server> earlier{makeServer(9000, 1), makeServer(9001, 2)};
    tracker.update(earlier, t0);
    tracker.update({}, t0 + 1);
    ASSERT_EQ(tracker.recentlyGone().size(), 2u);

    std::vector<Server> many;
    for (int i = 0; i < 25; ++i) many.push_back(makeServer(static_cast<std::uint16_t>(3000 + i), 100 + i));
    tracker.update(many, t0 + 2);
    // The two earlier records are 3 seconds old by now, well within the retention, so it is the
    // cap that removes them. Of 27 records 20 stay: the 25 newer ones win over the earlier two,
    // and as those 25 share one last sighting, the five lowest ids among them are dropped.
    auto events = tracker.update({}, t0 + 3);
    // The cap limits the remembered records, not the events: each disappearance is reported.
    ASSERT_EQ(events.size(), 25u);
    auto ascending = sortedIds(many);
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(events[i].kind, ServerEvent::Kind::disappeared);
        EXPECT_EQ(events[i].server.id, ascending[i]) << "disappearances in ascending id order";
    }
    // Counting from the back gives the twenty highest ids, highest first, which is also the order
    // the tracker must return.
    std::vector<std::string> highestTwenty(ascending.rbegin(), ascending.rbegin() + 20);
    EXPECT_EQ(ids(tracker.recentlyGone()), highestTwenty);
}

TEST(ServerTracker, EventsOfKnownAndNewIdsComeBeforeDisappearances) {
    ServerTracker tracker(120, 20);
    std::vector<Server> first;
    for (int i = 0; i < 6; ++i) first.push_back(makeServer(static_cast<std::uint16_t>(3000 + i), 10 + i));
    tracker.update(first, t0);

    std::vector<Server> second(first.begin(), first.begin() + 3);  // three stay, three go
    second[0].pageTitle = "changed";
    // New ports again, so these appear as new servers and do not replace the three that go.
    for (int i = 0; i < 3; ++i) second.push_back(makeServer(static_cast<std::uint16_t>(5000 + i), 50 + i));
    auto events = tracker.update(second, t0 + 3);

    // One changed title, three appearances and three disappearances. The two servers that stay
    // unchanged add nothing.
    ASSERT_EQ(events.size(), 7u);
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NE(events[i].kind, ServerEvent::Kind::disappeared);
        seen.push_back(events[i].server.id);
    }
    // The change and the appearances form one ascending run by id; they are not grouped by kind.
    // The disappearances then start their own run.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    std::vector<std::string> gone;
    for (std::size_t i = 4; i < 7; ++i) {
        EXPECT_EQ(events[i].kind, ServerEvent::Kind::disappeared);
        gone.push_back(events[i].server.id);
    }
    EXPECT_TRUE(std::is_sorted(gone.begin(), gone.end()));
}

TEST(ServerTracker, ServersByPortThenPid) {
    ServerTracker tracker(120, 20);
    // Two processes may hold the same port and are kept as separate servers. The scan is given out
    // of order on purpose, so the result shows the sorting by port first and pid second.
    tracker.update({makeServer(8080, 5), makeServer(3000, 900), makeServer(3000, 12)}, t0);
    auto servers = tracker.servers();
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].endpoint.port, 3000);
    EXPECT_EQ(servers[0].process.pid, 12);
    EXPECT_EQ(servers[1].process.pid, 900);
    EXPECT_EQ(servers[2].endpoint.port, 8080);
}

}  // namespace
}  // namespace lanternfig
