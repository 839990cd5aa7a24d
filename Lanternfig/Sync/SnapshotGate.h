#pragma once

#include <optional>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Support/Timestamp.h"
#include "Discovery/ServerSnapshot.h"

namespace lanternfig {

// Keeps an unchanged list from reaching the phones on every poll pass: a
// list goes to the host when its snapshots differ from the last ones sent,
// when the ability to stop changed, or when 15 s have passed (the phones'
// heartbeat). Snapshots leave out the times every scan advances, so only a
// real change counts.
class SnapshotGate {
public:
    static constexpr double heartbeat = 15;

    // Whether this list should be sent now; when it should, it becomes the
    // last one sent.
    bool pass(const std::vector<Server>& servers, bool canStop, Timestamp now);

private:
    struct Sent {
        std::vector<ServerSnapshot> snapshots;
        Timestamp at;
    };
    std::optional<Sent> lastSent_;
    bool lastCanStop_ = false;
};

}  // namespace lanternfig
