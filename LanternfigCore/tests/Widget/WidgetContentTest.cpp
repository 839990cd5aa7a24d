/*
 * Tests how a WidgetSource becomes what a widget shows. WidgetContent::make takes the source, a
 * row capacity, the current time and a staleness limit, and returns sorted and trimmed rows,
 * counts, a freshness and a caption. The time is passed in and the helpers place a source at a
 * chosen age before a fixed now, so no result depends on the clock. A missing or revoked source
 * takes a path of its own that yields no rows.
 */
#include "Widget/WidgetContent.h"

#include <limits>

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

using Freshness = WidgetContent::Freshness;
constexpr double now = 1700000000;

WidgetServer row(std::uint16_t port, std::string id) {
    return WidgetServer(std::move(id), port, "node", std::nullopt, false, std::nullopt,
                        "localhost:" + std::to_string(port));
}

// Ports count down from 9000, so the rows arrive in the reverse of the order that make gives them,
// and a missing sort would show. The ids are all alike, which leaves the port to decide.
std::vector<WidgetServer> rows(int count) {
    std::vector<WidgetServer> result;
    for (int i = 0; i < count; ++i) result.push_back(row(static_cast<std::uint16_t>(9000 - i), "r"));
    return result;
}

// A negative age puts the update after now. The literal true is canStop, and revoked comes right
// after it, so the two are easy to swap.
WidgetSource sourceAged(double ageSeconds, std::vector<WidgetServer> servers, bool revoked = false) {
    return WidgetSource{"local", "Studio", Timestamp::fromSeconds(now - ageSeconds), true, revoked,
                        std::move(servers)};
}

TEST(WidgetContentCaption, FreshnessAndCaptionTexts) {
    // The limit itself still counts as live: 120 s is live, 120.5 s is stale. A live age below 10
    // s reads "just now", otherwise whole seconds. A stale age is counted in whole minutes,
    // rounded down but at least 1, so 239 s gives 3 and 45 s gives 1. From 90 minutes on the text
    // switches to whole hours, also rounded down: 90 and 119 minutes both read 1 h, 150 minutes 2
    // h. Freshness keeps the minutes throughout.
    struct Case {
        int rows;
        double age;
        double staleAfter;
        Freshness freshness;
        std::string caption;
    } cases[] = {
        {3, 4, 120, Freshness::live(), "3 servers \u00B7 updated just now"},
        {1, 75, 120, Freshness::live(), "1 server \u00B7 updated 75 s ago"},
        {0, 121, 120, Freshness::stale(2), "Nothing is running \u00B7 updated 2 min ago"},
        {12, 3 * 3600, 120, Freshness::stale(180), "12 servers \u00B7 updated 3 h ago"},
        {1, 0, 120, Freshness::live(), "1 server \u00B7 updated just now"},
        {2, 9.9, 120, Freshness::live(), "2 servers \u00B7 updated just now"},
        {2, 10, 120, Freshness::live(), "2 servers \u00B7 updated 10 s ago"},
        {2, 120, 120, Freshness::live(), "2 servers \u00B7 updated 120 s ago"},
        {2, 120.5, 120, Freshness::stale(2), "2 servers \u00B7 updated 2 min ago"},
        {2, 45, 30, Freshness::stale(1), "2 servers \u00B7 updated 1 min ago"},
        {2, 3 * 60 + 59, 120, Freshness::stale(3), "2 servers \u00B7 updated 3 min ago"},
        {2, 89 * 60, 120, Freshness::stale(89), "2 servers \u00B7 updated 89 min ago"},
        {2, 90 * 60, 120, Freshness::stale(90), "2 servers \u00B7 updated 1 h ago"},
        {2, 119 * 60, 120, Freshness::stale(119), "2 servers \u00B7 updated 1 h ago"},
        {2, 150 * 60, 120, Freshness::stale(150), "2 servers \u00B7 updated 2 h ago"},
        {2, -3600, 120, Freshness::live(), "2 servers \u00B7 updated just now"},  // from the future
    };
    for (const auto& c : cases) {
        auto content = WidgetContent::make(sourceAged(c.age, rows(c.rows)), 4, Timestamp::fromSeconds(now),
                                           c.staleAfter);
        EXPECT_EQ(content.freshness, c.freshness) << c.caption;
        EXPECT_EQ(content.caption, c.caption) << "age " << c.age;
        // The total counts servers before trimming: 12 rows with a capacity of 4 still read "12
        // servers".
        EXPECT_EQ(content.total, c.rows);
        EXPECT_EQ(content.sourceName, "Studio");
        EXPECT_TRUE(content.canStop);
    }
}

TEST(WidgetContentCaption, AbsurdAgesDoNotOverflow) {
    // Converting a double that is out of range to an integer is undefined in C++, so such ages
    // have to be capped first. Stale minutes stop at max, and the hours are then max / 60. An
    // infinite limit keeps the source live, which sends the same huge age through the seconds
    // text, where it is capped at max too.
    const auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        double updatedAt;
        double staleAfter;
        Freshness freshness;
        std::string phrase;
    } cases[] = {
        {-1e300, 120, Freshness::stale(max), "updated " + std::to_string(max / 60) + " h ago"},
        {-std::numeric_limits<double>::max(), 120, Freshness::stale(max), "updated " + std::to_string(max / 60) + " h ago"},
        {-1e300, std::numeric_limits<double>::infinity(), Freshness::live(),
         "updated " + std::to_string(max) + " s ago"},
        {1e300, 120, Freshness::live(), "updated just now"},
    };
    for (const auto& c : cases) {
        WidgetSource source{"local", "Studio", Timestamp::fromSeconds(c.updatedAt), false, false, {}};
        auto content = WidgetContent::make(source, 4, Timestamp::fromSeconds(now), c.staleAfter);
        EXPECT_EQ(content.freshness, c.freshness) << c.phrase;
        EXPECT_EQ(content.caption, "Nothing is running \u00B7 " + c.phrase);
    }
}

TEST(WidgetContentRows, SortedByPortThenIdAndCutToCapacity) {
    // The rows come in reverse order, and two share port 3000, so that the id has to break the
    // tie.
    auto source = sourceAged(5, {row(8000, "c"), row(3000, "b"), row(3000, "a")});
    auto all = WidgetContent::make(source, 4, Timestamp::fromSeconds(now), 120);
    ASSERT_EQ(all.rows.size(), 3u);
    EXPECT_EQ(all.rows[0], row(3000, "a"));
    EXPECT_EQ(all.rows[1], row(3000, "b"));
    EXPECT_EQ(all.rows[2], row(8000, "c"));
    EXPECT_EQ(all.hiddenCount, 0);
    EXPECT_EQ(source.servers[0], row(8000, "c")) << "the source keeps its order";

    struct Case {
        int capacity;
        int rowCount;
        std::size_t shown;
        std::int64_t hidden;
    } cases[] = {{4, 12, 4, 8}, {0, 5, 0, 5}, {-3, 5, 0, 5}, {20, 5, 5, 0}, {2, 0, 0, 0}};
    // A negative capacity counts as 0. The rows shown are the smaller of capacity and row count,
    // and the rest are hidden: 12 - 4 = 8, while -3 with 5 rows hides all 5.
    for (const auto& c : cases) {
        auto content = WidgetContent::make(sourceAged(5, rows(c.rowCount)), c.capacity,
                                           Timestamp::fromSeconds(now), 120);
        EXPECT_EQ(content.rows.size(), c.shown) << c.capacity << "/" << c.rowCount;
        EXPECT_EQ(content.hiddenCount, c.hidden) << c.capacity << "/" << c.rowCount;
        EXPECT_EQ(content.total, c.rowCount);
        if (!content.rows.empty()) {
            // Twelve rows have the ports 9000 down to 8989, which is 9000 - 12 + 1. Finding 8989
            // in front shows that sorting comes before trimming; the other order would keep 9000
            // to 8997 and put 8997 first.
            EXPECT_EQ(content.rows.front().port, 9000 - c.rowCount + 1) << "the lowest ports are kept";
        }
    }
}

TEST(WidgetContentRows, NoSourceAndRevokedSource) {
    auto none = WidgetContent::make(std::nullopt, 4, Timestamp::fromSeconds(now), 120);
    EXPECT_EQ(none, (WidgetContent{"Lanternfig", Freshness::noData(), {}, 0, 0, false, "Nothing synced yet"}));

    // The source goes in with ten servers and canStop set, yet no rows, no counts and no right to
    // stop come out. Only its name survives.
    auto revoked = WidgetContent::make(sourceAged(5, rows(10), true), 4, Timestamp::fromSeconds(now), 120);
    EXPECT_EQ(revoked, (WidgetContent{"Studio", Freshness::revoked(), {}, 0, 0, false,
                                      "This phone was removed from Studio"}));
}

TEST(WidgetContentFamily, Capacities) {
    using Family = WidgetContent::Family;
    // These are row counts. Used as the capacity for a source with 12 servers, small would hide 12
    // - 3 = 9 and extraLarge none.
    EXPECT_EQ(WidgetContent::capacity(Family::small), 3);
    EXPECT_EQ(WidgetContent::capacity(Family::medium), 4);
    EXPECT_EQ(WidgetContent::capacity(Family::large), 10);
    EXPECT_EQ(WidgetContent::capacity(Family::extraLarge), 20);
    EXPECT_EQ(WidgetContent::capacity(Family::accessoryRectangular), 2);
}

}  // namespace
}  // namespace lanternfig
