/*
 * Keeps two containers in step: the deliveries by envelope id, and a queue of those ids in arrival
 * order that tells which delivery to forget once the capacity is passed.
 */
#include "Sync/Local/DeliveredEnvelopes.h"

namespace lanternfig {

void DeliveredEnvelopes::add(std::string envelopeID, std::string from, std::weak_ptr<FramedConnection> connection) {
    auto& deliveries = byID_[envelopeID];
    deliveries.push_back(Delivery{std::move(from), std::move(connection)});
    order_.push_back(std::move(envelopeID));
    if (order_.size() <= capacity_) return;
    // The oldest delivery of the oldest id is the first of its list.
    auto oldest = byID_.find(order_.front());
    // With a capacity of 2, adding a, a, b drops the first a; the second stays and can still be
    // found.
    oldest->second.pop_front();
    if (oldest->second.empty()) byID_.erase(oldest);
    order_.pop_front();
}

const std::weak_ptr<FramedConnection>* DeliveredEnvelopes::find(std::string_view from,
                                                               std::string_view envelopeID) const {
    auto found = byID_.find(envelopeID);
    if (found == byID_.end()) return nullptr;
    for (const auto& delivery : found->second) {
        if (delivery.from == from) return &delivery.connection;
    }
    return nullptr;
}

void DeliveredEnvelopes::clear() {
    order_.clear();
    byID_.clear();
}

}  // namespace lanternfig
