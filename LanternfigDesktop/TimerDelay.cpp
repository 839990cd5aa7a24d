/*
 * Converts seconds to a whole number of milliseconds within a timer's range: 0.0012 s is 1.2 ms
 * and becomes 2.
 */
#include "TimerDelay.h"

#include <cmath>
#include <limits>

namespace lanternfig::TimerDelay {

std::chrono::milliseconds of(double seconds) {
    constexpr double longest = std::numeric_limits<int>::max();
    const double ms = std::ceil(seconds * 1000);
    // Negated so that NaN, which fails the comparison, ends here too.
    if (!(ms > 0)) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<long long>(std::min(ms, longest)));
}

}  // namespace lanternfig::TimerDelay
