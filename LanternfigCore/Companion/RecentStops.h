#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace lanternfig {

// The stops the Companion carries out and has recently carried out, by
// server id, for its status answers: whoever asked for a stop (the
// application, the command-line tool), the application learns from them that
// a server which left was stopped by the user. Any thread may call; every
// operation holds one lock for its whole length.
class RecentStops {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // How long a stop that ended with a signal sent is still told of: as
    // long as the application keeps a stopped port out of its notifications.
    static constexpr std::chrono::seconds retention{30};
    // Stops beyond this many, oldest first, are forgotten: a status answer
    // stays small whoever floods the Companion with stop requests.
    static constexpr std::size_t limit = 64;

    // A stop of `serverID` begins; the number to end it with.
    std::uint64_t begin(const std::string& serverID, TimePoint now);
    // The stop ended. One that sent no signal (refused, stale, failed before
    // signalling) stopped nothing and is forgotten at once.
    void end(std::uint64_t stop, bool signalled, TimePoint now);
    // The ids of the stops under way and of those that ended with a signal in
    // the last `retention`, each once, oldest first.
    std::vector<std::string> serverIDs(TimePoint now);

private:
    struct Stop {
        std::uint64_t number = 0;
        std::string serverID;
        bool ended = false;
        TimePoint endedAt;
    };

    void forgetOld(TimePoint now);

    std::mutex mutex_;
    std::deque<Stop> stops_;
    std::uint64_t next_ = 1;
};

}  // namespace lanternfig
