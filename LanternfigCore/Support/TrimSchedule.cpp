/*
 * Adds up released bytes and grants one trim at a time: after handing out a time, released returns
 * nothing until the caller reports trimmed.
 */
#include "Support/TrimSchedule.h"

#include <algorithm>
#include <limits>

namespace lanternfig {

std::optional<TrimSchedule::Clock::time_point> TrimSchedule::released(std::size_t bytes, Clock::time_point now) {
    // Stops at the maximum, since a wrapped sum could fall below the threshold again.
    releasedSince_ = bytes > std::numeric_limits<std::size_t>::max() - releasedSince_
                         ? std::numeric_limits<std::size_t>::max()
                         : releasedSince_ + bytes;
    if (waiting_ || releasedSince_ < threshold_) return std::nullopt;
    waiting_ = true;
    if (!lastTrim_) return now + settle_;
    // With settle 2 s and interval 60 s, a last trim at 100 s and a release at 110 s give max(112,
    // 160) = 160 s.
    return std::max(now + settle_, *lastTrim_ + minInterval_);
}

void TrimSchedule::trimmed(Clock::time_point now) {
    waiting_ = false;
    releasedSince_ = 0;
    lastTrim_ = now;
}

}  // namespace lanternfig
