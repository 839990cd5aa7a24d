#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace lanternfig {

// When to give the allocator's free memory back to the system. Once
// `threshold` bytes were let go since the last trim, a trim is due `settle`
// later (what the releasing code frees on other threads is freed by then),
// or, when the last trim ran less than `minInterval` before that, once the
// interval has passed: memory let go right after a trim is given back all
// the same, a little later. Pure: the caller runs the trims and tells it the
// time.
class TrimSchedule {
public:
    using Clock = std::chrono::steady_clock;

    TrimSchedule(std::size_t threshold, Clock::duration settle, Clock::duration minInterval)
        : threshold_(threshold), settle_(settle), minInterval_(minInterval) {}

    // `bytes` were let go at `now`. When a trim becomes due by this, the
    // time it may run at; nothing when one is waiting already or too little
    // was released.
    std::optional<Clock::time_point> released(std::size_t bytes, Clock::time_point now);
    // The trim that was waiting ran at `now`.
    void trimmed(Clock::time_point now);

    bool waiting() const { return waiting_; }

private:
    std::size_t threshold_;
    Clock::duration settle_;
    Clock::duration minInterval_;
    std::size_t releasedSince_ = 0;
    std::optional<Clock::time_point> lastTrim_;
    bool waiting_ = false;
};

}  // namespace lanternfig
