#pragma once

#include <cstdint>
#include <map>

namespace lanternfig {

// Per session at each end: the sequence number expected next from the peer
// on each stream, and the one to give the next frame sent on it. Each side
// numbers its frames per stream from 0 (the phone's open frame is 0), one
// number per frame, and numbers never wrap.
struct SequenceTracker {
    enum class Verdict { inOrder, duplicate, gap };

    std::map<std::uint32_t, std::uint64_t> expected;
    std::map<std::uint32_t, std::uint64_t> next;

    // A duplicate or a gap changes nothing. A stream without an entry takes
    // only 0, which starts it.
    Verdict check(std::uint32_t stream, std::uint64_t seq);
    // The number for the next frame sent on `stream`.
    std::uint64_t number(std::uint32_t stream);
    // After the stream's close frame was numbered.
    void forget(std::uint32_t stream);

    bool operator==(const SequenceTracker&) const = default;
};

}  // namespace lanternfig
