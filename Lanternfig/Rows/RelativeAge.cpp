/*
 * Turns the difference between two timestamps into a short age text.
 */
#include "RelativeAge.h"

#include <cmath>

namespace lanternfig {

std::string relativeAgeText(Timestamp date, Timestamp now) {
    const double elapsed = now - date;
    // Tested before the cast below, because converting a NaN or infinite double to an integer is
    // undefined.
    if (!std::isfinite(elapsed) || elapsed < 5) return "just now";
    const auto seconds = static_cast<long long>(std::trunc(elapsed));
    if (seconds < 60) return std::to_string(seconds) + "s ago";
    if (seconds < 3600) return std::to_string(seconds / 60) + "m ago";
    // Integer division drops the rest: 7199 s gives "1h ago".
    return std::to_string(seconds / 3600) + "h ago";
}

}  // namespace lanternfig
