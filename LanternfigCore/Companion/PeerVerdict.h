#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace lanternfig {

// Whether a calling process may have what it asks for: the Companion's verdict
// on the peer of a connection, the application's on the sender of a bus call.
struct PeerVerdict {
    enum class Kind { allowed, denied };
    Kind kind = Kind::denied;
    std::string text;  // allowed: who the caller is; denied: why not
    // Which process was judged, for a later check of the same connection:
    // its pid and start (clock ticks after boot), 0 when unknown.
    pid_t pid = 0;
    std::uint64_t startTicks = 0;

    static PeerVerdict allowed(std::string description, pid_t pid = 0, std::uint64_t startTicks = 0) {
        return {Kind::allowed, std::move(description), pid, startTicks};
    }
    static PeerVerdict denied(std::string reason) { return {Kind::denied, std::move(reason)}; }

    // Verdicts are the same when they say the same; the process is bookkeeping.
    bool operator==(const PeerVerdict& other) const { return kind == other.kind && text == other.text; }
};

}  // namespace lanternfig
