// Every age text by tables: the rows' and the widget's.
#include <gtest/gtest.h>

#include "Monitoring/AgeTexts.h"

namespace lanternfig {
namespace {

// Ages are cut down to whole units, not rounded to the nearest: 59.9 gives 59s and 3599 gives 59m.
// Hours are the largest unit in the table, so 90000 / 3600 reads 25h. The -10 row puts the
// timestamp ten seconds after now, as a clock change might, and must not show a negative age.
TEST(AgeTexts, RelativeAges) {
    const Timestamp now = Timestamp::fromSeconds(1'000'000);
    const std::pair<double, const char*> rows[] = {
        {0, "just now"},     {4, "just now"},    {4.9, "just now"},  {5, "5s ago"},   {59, "59s ago"},
        {59.9, "59s ago"},   {60, "1m ago"},     {3599, "59m ago"},  {3600, "1h ago"}, {90000, "25h ago"},
        {-10, "just now"},
    };
    for (const auto& [seconds, expected] : rows) {
        EXPECT_EQ(relativeAgeText(now - seconds, now), expected) << seconds;
    }
}

// The widget's caption: seconds while live, minutes and then hours when stale.
TEST(AgeTexts, WidgetUpdatedTexts) {
    // Live rows take their text from seconds and stale rows from minutes, which is why every live
    // row can pass 0 minutes. Stale texts turn to hours at 90 minutes and cut down, so 150 gives 2
    // h. A huge age such as 1e300 must stop at the largest 64-bit value, because converting it
    // directly would be undefined.
    struct Row {
        bool live;
        double seconds;
        std::int64_t minutes;
        const char* expected;
    };
    const Row rows[] = {
        {true, 0, 0, "updated just now"},       {true, 9.9, 0, "updated just now"},
        {true, 10, 0, "updated 10 s ago"},      {true, 119.9, 0, "updated 119 s ago"},
        {true, 1e300, 0, "updated 9223372036854775807 s ago"},
        {false, 121, 2, "updated 2 min ago"},   {false, 89 * 60, 89, "updated 89 min ago"},
        {false, 90 * 60, 90, "updated 1 h ago"}, {false, 150 * 60, 150, "updated 2 h ago"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(widgetUpdatedText(row.live, row.seconds, row.minutes), row.expected) << row.seconds;
    }
}

}  // namespace
}  // namespace lanternfig
