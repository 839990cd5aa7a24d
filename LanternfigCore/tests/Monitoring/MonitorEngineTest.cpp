/*
 * Drives MonitorEngine through short series of scans and checks the list, events, notifications
 * and recently gone servers that come back. The engine keeps state between calls: the first ingest
 * sets the baseline and later ones are compared with what went before. The order of the calls and
 * their rising times therefore matter, and a test that needs a clean start builds a new engine.
 * Options are passed with each call and shape what is shown, not what the tracker remembers.
 */
#include "Monitoring/MonitorEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/Servers.h"

namespace lanternfig {
namespace {

using testing::makeServer;

constexpr Timestamp t0{1700000000};
const NotificationSettings allOn{true, true, true, true};

std::vector<std::uint16_t> ports(const std::vector<Server>& servers) {
    std::vector<std::uint16_t> result;
    for (const auto& s : servers) result.push_back(s.endpoint.port);
    return result;
}

// Servers gone in one scan are ordered by id; only which ones matters here.
std::vector<std::uint16_t> portSet(const std::vector<Server>& servers) {
    auto result = ports(servers);
    std::sort(result.begin(), result.end());
    return result;
}

TEST(MonitorEngine, FirstScanIsASilentBaselineThatStillReportsEvents) {
    MonitorEngine engine(120);
    std::vector<Server> scan{makeServer(3000, 1), makeServer(5173, 2), makeServer(8080, 3)};
    // Every switch is on, so the missing notifications can only come from this being the first
    // scan. Otherwise starting the monitor would announce each server already running.
    auto first = engine.ingest(scan, t0, {}, allOn, {});
    EXPECT_TRUE(first.isBaseline);
    EXPECT_EQ(first.events.size(), 3u);
    for (const auto& event : first.events) EXPECT_EQ(event.kind, ServerEvent::Kind::appeared);
    EXPECT_TRUE(first.notifications.empty());
    EXPECT_EQ(ports(first.visible), (std::vector<std::uint16_t>{3000, 5173, 8080}));

    // Ports 5173 and 8080 are missing from this scan, and the stops are announced: the baseline
    // was silent but its servers were recorded.
    auto second = engine.ingest({makeServer(3000, 1)}, t0 + 3, {}, allOn, {});
    EXPECT_FALSE(second.isBaseline);
    ASSERT_EQ(second.notifications.size(), 2u);
    EXPECT_EQ(second.notifications[0].title, "Server stopped on :5173");
    EXPECT_EQ(second.notifications[1].title, "Server stopped on :8080");
    EXPECT_EQ(portSet(second.recentlyGone), (std::vector<std::uint16_t>{5173, 8080}));
}

// Being the baseline depends on the call, not on finding something. If the engine waited for the
// first scan with servers in it, the one on 3000 would be taken as already running and not
// announced.
TEST(MonitorEngine, AnEmptyFirstScanIsTheBaseline) {
    MonitorEngine engine(120);
    auto first = engine.ingest({}, t0, {}, allOn, {});
    EXPECT_TRUE(first.isBaseline);
    auto second = engine.ingest({makeServer(3000, 1)}, t0 + 3, {}, allOn, {});
    ASSERT_EQ(second.notifications.size(), 1u);
    EXPECT_EQ(second.notifications[0].title, "New server on :3000");
}

TEST(MonitorEngine, OptionsFilterTheListAndTheRecentlyGone) {
    Server postgres = makeServer(5432, 2, "postgres", Scheme::tcp);
    Server web = makeServer(3000, 1);
    Server hiddenWeb = makeServer(4000, 3);
    struct Case {
        const char* what;
        ListOptions options;
        std::vector<std::uint16_t> visible;
        std::ptrdiff_t hidden;
        std::vector<std::uint16_t> gone;
    } cases[] = {
        {"defaults hide tcp", {}, {3000, 4000}, 1, {3000, 4000}},
        {"tcp shown", {.showNonWeb = true}, {3000, 4000, 5432}, 0, {3000, 4000, 5432}},
        {"hidden port", {.showNonWeb = true, .hiddenPorts = {4000}}, {3000, 5432}, 1, {3000, 5432}},
    };
    for (const auto& c : cases) {
        // A new engine for each case, since the servers and gone entries of the previous case
        // would otherwise carry over.
        MonitorEngine engine(120);
        auto live = engine.ingest({web, postgres, hiddenWeb}, t0, c.options, allOn, {});
        // The full list ignores the hiding rules but is still sorted: the scan came in as 3000,
        // 5432, 4000.
        EXPECT_EQ(ports(live.all), (std::vector<std::uint16_t>{3000, 4000, 5432})) << c.what;
        EXPECT_EQ(ports(live.visible), c.visible) << c.what;
        EXPECT_EQ(live.hiddenCount, c.hidden) << c.what;

        // An empty scan makes all three servers disappear at once. What is reported as gone must
        // follow the same rules as the live list, or a hidden server would turn up on leaving.
        auto gone = engine.ingest({}, t0 + 3, c.options, allOn, {});
        EXPECT_EQ(portSet(gone.recentlyGone), c.gone) << c.what;
        EXPECT_EQ(engine.tracker().recentlyGone().size(), 3u) << c.what << ": the tracker keeps them all";
    }
}

// Only the same program on a freed port comes back; anything else is a new
// server, and a holder the scan cannot see is never called a known program.
TEST(MonitorEngine, OnlyTheSameProgramComesBack) {
    Server python = makeServer(8080, 9871, "python3");
    Server unseen = makeServer(8080, 0, "pid 0");
    unseen.provider = testing::makeProvider("nginx");
    unseen.provider->category = "web server";
    Server pythonAgain = makeServer(8080, 9900, "python3");
    const std::vector<Server> nothing;

    MonitorEngine engine(120);
    engine.ingest({python}, t0, {}, allOn, {});
    engine.ingest(nothing, t0 + 3, {}, allOn, {});
    // Another holder on the port that python just left. The port alone must not make this a
    // return, so it is announced as new.
    auto taken = engine.ingest({unseen}, t0 + 6, {}, allOn, {});
    ASSERT_EQ(taken.notifications.size(), 1u);
    EXPECT_EQ(taken.notifications[0].kind, NotificationRequest::Kind::appeared);
    EXPECT_EQ(taken.notifications[0].title, "New server on :8080");

    engine.ingest(nothing, t0 + 40, {}, allOn, {});
    // The python server left at t0 + 3 and returns at t0 + 43. It is still recognised after 40
    // seconds, although another server held the port in between, and the old pid in the text,
    // 9871, shows it was matched with the earlier python and not with that holder.
    auto back = engine.ingest({pythonAgain}, t0 + 43, {}, allOn, {});
    ASSERT_EQ(back.notifications.size(), 1u);
    EXPECT_EQ(back.notifications[0].body, "python3 came back with a new process (pid 9871 \u2192 9900).");
}

TEST(MonitorEngine, ReapplyChangesNothingElse) {
    std::vector<Server> scan{makeServer(8080, 1, "beta"), makeServer(3000, 2, "alpha"),
                             makeServer(5432, 3, "gamma", Scheme::tcp)};
    // Two engines get the same scans and differ in a single reapply call. If reapply altered any
    // tracked state, their next results could differ.
    MonitorEngine touched(120), untouched(120);
    touched.ingest(scan, t0, {}, allOn, {});
    untouched.ingest(scan, t0, {}, allOn, {});

    ListOptions everything{.sort = ServerSort::process, .showNonWeb = true, .showDesktopApps = true};
    // Presents the last scan again with new options and needs neither a scan nor a time. Sorted by
    // name, alpha, beta and gamma give 3000, 8080, 5432.
    auto presented = touched.reapply(everything);
    EXPECT_EQ(ports(presented.visible), (std::vector<std::uint16_t>{3000, 8080, 5432}));
    EXPECT_EQ(presented.hiddenCount, 0);

    // Drops two servers, keeps one and adds one, so the comparison covers events and notifications
    // of both kinds.
    std::vector<Server> next{makeServer(3000, 2, "alpha"), makeServer(9000, 4, "delta")};
    EXPECT_EQ(touched.ingest(next, t0 + 3, {}, allOn, {}), untouched.ingest(next, t0 + 3, {}, allOn, {}));
}

}  // namespace
}  // namespace lanternfig
