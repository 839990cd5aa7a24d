/*
 * Compares each list, reduced to snapshots, with the last one that passed.
 */
#include "Sync/SnapshotGate.h"

namespace lanternfig {

bool SnapshotGate::pass(const std::vector<Server>& servers, bool canStop, Timestamp now) {
    std::vector<ServerSnapshot> snapshots;
    snapshots.reserve(servers.size());
    for (const auto& server : servers) snapshots.push_back(ServerSnapshot(server));
    // A clock that went backwards counts as "not yet".
    if (lastSent_ && lastSent_->snapshots == snapshots && (now - lastSent_->at) < heartbeat &&
        canStop == lastCanStop_) {
        // The stored time stays as it was, so refusals at 5 and 10 s don't delay the pass at 15 s.
        return false;
    }
    lastSent_ = Sent{std::move(snapshots), now};
    lastCanStop_ = canStop;
    return true;
}

}  // namespace lanternfig
