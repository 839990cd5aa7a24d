// When the allocator's free memory is given back: once enough was let go,
// a little after the release, and never twice within the interval.
#include <gtest/gtest.h>

#include <optional>

#include "Support/TrimSchedule.h"

using namespace lanternfig;
using namespace std::chrono_literals;

TEST(TrimSchedule, ATrimFollowsEnoughReleasedAndIsNeverTooSoonAfterTheLast) {
    using Clock = TrimSchedule::Clock;
    const Clock::time_point start{std::chrono::hours(1)};
    constexpr std::size_t MiB = 1024 * 1024;
    struct Step {
        const char* what;
        std::chrono::milliseconds at;
        std::size_t released;  // 0: the waiting trim runs instead
        std::optional<std::chrono::milliseconds> dueAt;
    };
    // With a threshold of 8 MiB, 3 + 5 MiB is just enough, and the trim falls due at 100 + 500 =
    // 600 ms. The release at 900 ms would be due at 1400, but the trim at 600 holds it back until
    // 600 + 2000 = 2600. By 9000 ms that interval is long over, so only the 500 ms delay applies.
    const Step steps[] = {
        {"a little is let go: nothing to do yet", 0ms, 3 * MiB, std::nullopt},
        {"enough altogether: a trim shortly after", 100ms, 5 * MiB, 600ms},
        {"more while one waits changes nothing", 200ms, 64 * MiB, std::nullopt},
        {"the trim runs", 600ms, 0, std::nullopt},
        {"a large release right after it waits for the interval", 900ms, 64 * MiB, 2600ms},
        {"the trim runs", 2600ms, 0, std::nullopt},
        {"a large release long after is trimmed shortly after", 9000ms, 20 * MiB, 9500ms},
    };
    TrimSchedule schedule(8 * MiB, 500ms, 2s);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Clock::time_point now = start + step.at;
        if (step.released == 0) {
            EXPECT_TRUE(schedule.waiting());
            schedule.trimmed(now);
            EXPECT_FALSE(schedule.waiting());
            continue;
        }
        // A time comes back only when this call schedules a trim. Too little released and a trim
        // already waiting both give nullopt.
        const auto due = schedule.released(step.released, now);
        EXPECT_EQ(due, step.dueAt ? std::optional(start + *step.dueAt) : std::nullopt);
    }
}
