#pragma once

#include <cstdint>

namespace lanternfig {

// Counters of one tunnel session, kept separately at each end. "To server"
// is always towards the computer's server, "from server" back to the phone.
struct TunnelStats {
    std::int64_t connections = 0;      // streams taken on (the computer: connected to the server)
    std::int64_t openConnections = 0;  // streams open now
    std::int64_t bytesToServer = 0;
    std::int64_t bytesFromServer = 0;
    std::int64_t droppedGaps = 0;      // frames from the peer ahead of the expected number

    bool operator==(const TunnelStats&) const = default;
};

}  // namespace lanternfig
