/*
 * Keeps the stops in the order they began. begin appends an unfinished entry and hands out its
 * number, end stamps that entry or removes it, and serverIDs reads the list once expired entries
 * are gone.
 */
#include "Companion/RecentStops.h"

#include <algorithm>

namespace lanternfig {

std::uint64_t RecentStops::begin(const std::string& serverID, TimePoint now) {
    std::lock_guard guard(mutex_);
    forgetOld(now);
    // The front is the stop that began first, even if it has not ended; its later end then finds
    // nothing.
    if (stops_.size() >= limit) stops_.pop_front();
    stops_.push_back(Stop{next_, serverID, false, {}});
    return next_++;
}

void RecentStops::end(std::uint64_t stop, bool signalled, TimePoint now) {
    std::lock_guard guard(mutex_);
    auto found = std::find_if(stops_.begin(), stops_.end(), [stop](const Stop& s) { return s.number == stop; });
    if (found == stops_.end()) return;  // pushed out meanwhile
    if (!signalled) {
        stops_.erase(found);
        return;
    }
    found->ended = true;
    found->endedAt = now;
}

std::vector<std::string> RecentStops::serverIDs(TimePoint now) {
    std::lock_guard guard(mutex_);
    forgetOld(now);
    std::vector<std::string> ids;
    for (const auto& stop : stops_) {
        if (std::find(ids.begin(), ids.end(), stop.serverID) == ids.end()) ids.push_back(stop.serverID);
    }
    return ids;
}

void RecentStops::forgetOld(TimePoint now) {
    // A stop under way has no end time yet, so only ended ones age.
    std::erase_if(stops_, [&](const Stop& stop) { return stop.ended && now - stop.endedAt > retention; });
}

}  // namespace lanternfig
