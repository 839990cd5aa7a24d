/*
 * Limits how often each phone's hellos are answered. An arrival is held first and judged after, so
 * a caller told to answer now finds it in the list that take hands over. Taking also restarts the
 * interval. There is no lock here, so calls must not overlap.
 */
#include "Sync/Host/HeldHellos.h"

#include <algorithm>
#include <utility>

namespace lanternfig {

bool HeldHellos::due(const Phone& phone, Timestamp now) const {
    if (!phone.answeredAt) return true;
    // A clock set back does not hold the answers back for as long.
    if (now < *phone.answeredAt) return true;
    // Exactly one interval later is due: answered at 10 with an interval of 1, a hello at 10.4
    // waits and one at 11 does not.
    return !(now - *phone.answeredAt < interval_);
}

// Askers without a way compare equal, so they share one place under the newest envelope id.
void HeldHellos::hold(Phone& phone, Asker asker, const std::function<bool(std::uint64_t)>& wayOpen) {
    // One answer per connection: a connection that asks again keeps its
    // place, by its newest hello.
    auto same = std::find_if(phone.held.begin(), phone.held.end(),
                             [&](const Asker& held) { return held.way == asker.way; });
    if (same != phone.held.end()) {
        same->envelopeID = std::move(asker.envelopeID);
        return;
    }
    // Closed connections go first; an asker without a way cannot be checked and stays.
    if (phone.held.size() >= maxAskersPerPhone) {
        std::erase_if(phone.held, [&](const Asker& held) { return held.way && !(wayOpen && wayOpen(*held.way)); });
    }
    // Still full, so the longest held asker gives up its place.
    if (phone.held.size() >= maxAskersPerPhone) phone.held.erase(phone.held.begin());
    phone.held.push_back(std::move(asker));
}

HeldHellos::Arrival HeldHellos::arrived(const std::string& phone, Asker asker, Timestamp now,
                                        const std::function<bool(std::uint64_t)>& wayOpen) {
    Phone& state = phones_[phone];
    hold(state, std::move(asker), wayOpen);
    if (due(state, now)) return Arrival{true, std::nullopt};
    if (state.timing) return Arrival{};
    state.timing = true;
    // Not being due implies answeredAt is set. Answered at 10 with an interval of 1, a hello at
    // 10.4 asks for 0.6 seconds.
    return Arrival{false, *state.answeredAt + interval_ - now};
}

std::optional<double> HeldHellos::dueIn(std::string_view phone, Timestamp now) const {
    auto found = phones_.find(phone);
    if (found == phones_.end() || found->second.held.empty()) return std::nullopt;
    if (due(found->second, now)) return 0.0;
    return *found->second.answeredAt + interval_ - now;
}

std::vector<HeldHellos::Asker> HeldHellos::take(std::string_view phone, Timestamp now) {
    auto found = phones_.find(phone);
    if (found == phones_.end()) return {};
    // Stamped even when no asker is held.
    found->second.answeredAt = now;
    return std::exchange(found->second.held, {});
}

void HeldHellos::timerEnded(std::string_view phone) {
    if (auto found = phones_.find(phone); found != phones_.end()) found->second.timing = false;
}

void HeldHellos::forget(std::string_view phone) {
    if (auto found = phones_.find(phone); found != phones_.end()) phones_.erase(found);
}

std::size_t HeldHellos::heldFor(std::string_view phone) const {
    auto found = phones_.find(phone);
    return found == phones_.end() ? 0 : found->second.held.size();
}

}  // namespace lanternfig
