#pragma once

#include <compare>
#include <cstdint>

namespace lanternfig {

// A point in time as seconds since 1970-01-01 UTC, with sub-second precision.
// The one date type of the core: records, clocks and every file format use it,
// each format choosing how to write it (see DateEncoding).
struct Timestamp {
    double secondsSince1970 = 0;

    static Timestamp now();
    static constexpr Timestamp fromSeconds(double seconds) { return Timestamp{seconds}; }
    static constexpr Timestamp fromMilliseconds(double ms) { return Timestamp{ms / 1000.0}; }

    constexpr double millisecondsSince1970() const { return secondsSince1970 * 1000.0; }
    // Seconds since 2001-01-01 UTC, the epoch of the default JSON date encoding.
    static constexpr double referenceDateOffset = 978307200.0;
    constexpr double secondsSinceReferenceDate() const { return secondsSince1970 - referenceDateOffset; }

    constexpr Timestamp operator+(double seconds) const { return Timestamp{secondsSince1970 + seconds}; }
    constexpr Timestamp operator-(double seconds) const { return Timestamp{secondsSince1970 - seconds}; }
    // Seconds from `other` to this.
    constexpr double operator-(Timestamp other) const { return secondsSince1970 - other.secondsSince1970; }

    constexpr auto operator<=>(const Timestamp&) const = default;
};

}  // namespace lanternfig
