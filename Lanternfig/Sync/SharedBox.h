#pragma once

#include <mutex>
#include <set>

#include "Discovery/ServerModel.h"
#include "Sync/SyncCoreHeaders.h"

namespace lanternfig {

// The shared servers as the sync host sees them: a copy of the setting
// "sharedServers" that the host reads from its own thread while the GUI
// thread replaces it. The lock is held for one copy or one look-up only.
class SharedBox {
public:
    // False when it held these keys already.
    bool set(std::set<SharedServerKey> keys) {
        std::lock_guard guard(lock_);
        if (keys == keys_) return false;
        keys_ = std::move(keys);
        return true;
    }
    bool contains(const Server& server) const {
        const SharedServerKey key = SharedServerKey::of(server);
        std::lock_guard guard(lock_);
        return keys_.count(key) > 0;
    }

private:
    mutable std::mutex lock_;
    std::set<SharedServerKey> keys_;
};

}  // namespace lanternfig
