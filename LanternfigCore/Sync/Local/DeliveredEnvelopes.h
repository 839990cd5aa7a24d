#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lanternfig {

class FramedConnection;

// Which connection each of the last `capacity` envelopes delivered came on,
// by envelope id and sender, so an answer or a proof can find it. Looked up
// for every tunnel frame, so by hash rather than by a walk over all of them.
// An id seen again (a copy replayed on another connection) keeps its first
// connection: the oldest match wins, as long as it is remembered.
class DeliveredEnvelopes {
public:
    explicit DeliveredEnvelopes(std::size_t capacity) : capacity_(capacity) {}

    void add(std::string envelopeID, std::string from, std::weak_ptr<FramedConnection> connection);
    // The oldest remembered delivery of this envelope from this sender; null when none.
    const std::weak_ptr<FramedConnection>* find(std::string_view from, std::string_view envelopeID) const;
    void clear();
    std::size_t size() const { return order_.size(); }

private:
    struct Delivery {
        std::string from;
        std::weak_ptr<FramedConnection> connection;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::size_t capacity_;
    std::deque<std::string> order_;  // envelope ids, oldest first
    // Each id's deliveries in the order they came.
    std::unordered_map<std::string, std::deque<Delivery>, Hash, std::equal_to<>> byID_;
};

}  // namespace lanternfig
