/*
 * Turns ages into short English texts by cutting down to whole units, so an age is never rounded
 * up.
 */
#include "Monitoring/AgeTexts.h"

#include <cmath>
#include <limits>

namespace lanternfig {

std::string relativeAgeText(Timestamp date, Timestamp now) {
    const double elapsed = now - date;
    // A NaN or infinite difference also ends here, before the cast below could see it.
    if (!std::isfinite(elapsed) || elapsed < 5) return "just now";
    const auto seconds = static_cast<long long>(std::trunc(elapsed));
    if (seconds < 60) return std::to_string(seconds) + "s ago";
    // Integer division drops the remainder: 3599 s gives "59m ago", 3600 s "1h ago".
    if (seconds < 3600) return std::to_string(seconds / 60) + "m ago";
    return std::to_string(seconds / 3600) + "h ago";
}

std::string widgetUpdatedText(bool live, double ageSeconds, std::int64_t staleMinutes) {
    if (live) {
        if (ageSeconds < 10) return "updated just now";
        return "updated " + std::to_string(wholeAgeUnits(ageSeconds)) + " s ago";
    }
    if (staleMinutes <= 89) return "updated " + std::to_string(staleMinutes) + " min ago";
    // The first value here is 90 minutes, which reads "1 h ago".
    return "updated " + std::to_string(staleMinutes / 60) + " h ago";
}

std::int64_t wholeAgeUnits(double amount) {
    constexpr double limit = 9223372036854775807.0;  // rounds to 2^63
    // Written as a negation so that NaN, which fails every comparison, gives 0 too.
    if (!(amount >= 0)) return 0;
    // The limit is one above the largest int64, so this must come before the cast, which is
    // undefined for values out of range.
    if (amount >= limit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(amount);
}

}  // namespace lanternfig
