// Fresh rows: what shows when the panel opens never flashes, a server that
// turns up later does for its own 2.5 s, and an id seen once never again.
#include "Panel/FreshTracker.h"

#include <gtest/gtest.h>

#include "Stopping/FakeCompanion.h"

namespace lanternfig {
namespace {

using Ids = std::vector<std::string>;
using Set = std::set<std::string>;

class FreshTrackerTest : public ::testing::Test {
protected:
    testing::ManualSchedule schedule;
    FreshTracker tracker{schedule.function()};
};

TEST_F(FreshTrackerTest, NothingIsTrackedBeforeTheFirstScanAndTheFirstListNeverFlashes) {
    tracker.seed({"a"}, false);
    tracker.mark({"a", "b"}, false);
    EXPECT_FALSE(tracker.isTracking());

    tracker.mark({"a", "b"}, true);  // the first list after the first scan
    EXPECT_TRUE(tracker.isTracking());
    EXPECT_TRUE(tracker.freshIDs().empty());
    EXPECT_TRUE(schedule.timers.empty());

    FreshTracker shownLater{schedule.function()};
    shownLater.seed({"a", "b", "c", "d", "e"}, true);  // the panel first shows with five servers
    shownLater.seed({"x"}, true);                      // a second show changes nothing
    shownLater.mark({"a", "b", "c", "d", "e", "f"}, true);
    EXPECT_EQ(shownLater.freshIDs(), Set{"f"});
}

TEST_F(FreshTrackerTest, EachBatchIsClearedAfterItsOwnWaitAndAReturningIdDoesNotFlash) {
    tracker.seed({"a"}, true);
    tracker.mark({"a", "b"}, true);
    ASSERT_EQ(schedule.timers.size(), 1u);
    EXPECT_EQ(schedule.timers[0].seconds, FreshTracker::highlightSeconds);
    auto firstBatch = std::move(schedule.timers[0]);
    schedule.timers.clear();

    tracker.mark({"a", "b", "c"}, true);  // a second later
    EXPECT_EQ(tracker.freshIDs(), (Set{"b", "c"}));
    firstBatch.action();  // b's wait ends first; c stays
    EXPECT_EQ(tracker.freshIDs(), Set{"c"});
    schedule.elapse();
    EXPECT_TRUE(tracker.freshIDs().empty());

    tracker.mark({"a"}, true);            // b and c leave ...
    tracker.mark({"a", "c", "b"}, true);  // ... and come back under the same ids
    EXPECT_TRUE(tracker.freshIDs().empty());
    EXPECT_TRUE(schedule.timers.empty());
}

}  // namespace
}  // namespace lanternfig
