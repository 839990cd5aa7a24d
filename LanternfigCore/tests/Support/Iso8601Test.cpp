/*
 * Checks the conversion between timestamps and the fixed text form YYYY-MM-DDTHH:MM:SSZ, both ways
 * and at the edges of its range. Writing throws on a time the form cannot hold, while parsing
 * returns nothing for text that departs from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Support/JsonCoding.h"
#include "Support/SortedJsonWriter.h"

namespace lanternfig {
namespace {

TEST(Iso8601, WritesWholeSecondsInUtc) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},    {1714566896.75, "2024-05-01T12:34:56Z"},  {1709164800, "2024-02-29T00:00:00Z"},
        {-0.5, "1969-12-31T23:59:59Z"}, {253402300799.9, "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::iso8601(Timestamp::fromSeconds(c.seconds)), c.text);
        // Fractions round down, not toward zero: -0.5 becomes -1, the last second of 1969.
        EXPECT_EQ(json::parseIso8601(c.text), Timestamp::fromSeconds(std::floor(c.seconds))) << c.text;
    }
}

TEST(Iso8601, RefusesWhatTheFormCannotHold) {
    // 253402300800 is the first second of year 10000, which needs a fifth digit.
    for (double seconds : {std::nan(""), std::numeric_limits<double>::infinity(), 253402300800.0, -1e18}) {
        EXPECT_THROW(json::iso8601(Timestamp::fromSeconds(seconds)), json::EncodingError) << seconds;
    }
    // Well-formed but impossible dates are refused too, such as 29 February in 2023, no leap year.
    for (const char* text : {"2024-05-01T12:34:56.5Z", "2024-05-01T12:34:56+00:00", "2024-05-01 12:34:56Z",
                             "2024- 5-01T12:34:56Z", "+024-05-01T12:34:56Z", "2023-02-29T00:00:00Z",
                             "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-01T24:00:00Z", ""}) {
        EXPECT_EQ(json::parseIso8601(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace lanternfig
