#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Support/Timestamp.h"
#include "Widget/WidgetData.h"

namespace lanternfig {

// Exactly what a widget shows for one source: header name, the rows that fit
// in a stable order, how many did not fit, and how fresh the data is. Pure:
// the caller passes the time.
struct WidgetContent {
    struct Freshness {
        enum class Kind { live, stale, revoked, noData };
        Kind kind = Kind::noData;
        // The age in whole minutes, at least 1; only for `stale`.
        std::int64_t minutes = 0;

        static Freshness live() { return {Kind::live, 0}; }
        static Freshness stale(std::int64_t minutes) { return {Kind::stale, minutes}; }
        static Freshness revoked() { return {Kind::revoked, 0}; }
        static Freshness noData() { return {Kind::noData, 0}; }

        bool operator==(const Freshness&) const = default;
    };

    enum class Family { small, medium, large, extraLarge, accessoryRectangular };

    std::string sourceName;
    Freshness freshness;
    std::vector<WidgetServer> rows;
    std::int64_t hiddenCount = 0;
    std::int64_t total = 0;
    bool canStop = false;
    std::string caption;

    // How many rows each widget size holds.
    static int capacity(Family family);

    // `staleAfter` in seconds (the desktop widget passes 120). Rows are sorted
    // by port, then id; a negative `capacity` holds none.
    static WidgetContent make(const std::optional<WidgetSource>& source, int capacity, Timestamp now,
                              double staleAfter);

    bool operator==(const WidgetContent&) const = default;
};

}  // namespace lanternfig
