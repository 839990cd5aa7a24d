/*
 * Checks incoming sequence numbers and hands out outgoing ones, with a separate map for each
 * direction. On a fresh stream 0 is in order and stores 1; after that 0 is a duplicate and 2 a
 * gap.
 */
#include "Sync/Tunnel/SequenceTracker.h"

namespace lanternfig {

SequenceTracker::Verdict SequenceTracker::check(std::uint32_t stream, std::uint64_t seq) {
    auto found = expected.find(stream);
    if (found == expected.end()) {
        if (seq != 0) return Verdict::gap;
        expected.emplace(stream, 1);
        return Verdict::inOrder;
    }
    if (seq < found->second) return Verdict::duplicate;
    if (seq > found->second) return Verdict::gap;
    found->second = seq + 1;
    return Verdict::inOrder;
}

std::uint64_t SequenceTracker::number(std::uint32_t stream) {
    // A missing entry is created as 0, so a stream's first number is 0.
    auto& entry = next[stream];
    return entry++;
}

void SequenceTracker::forget(std::uint32_t stream) {
    expected.erase(stream);
    next.erase(stream);
}

}  // namespace lanternfig
