#include "TimerDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lanternfig {
namespace {

TEST(TimerDelay, RoundsUpAndStaysWithinWhatATimerHolds) {
    struct Case {
        double seconds;
        long long expected;
    };
    const Case cases[] = {
        {0, 0},
        {0.0001, 1},          // never early: a tenth of a millisecond waits one
        {1.5, 1500},
        {2.5004, 2501},
        {-3, 0},              // already past: at once
        {std::nan(""), 0},
        {1e12, std::numeric_limits<int>::max()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max()},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimerDelay::of(c.seconds).count(), c.expected);
    }
}

}  // namespace
}  // namespace lanternfig
