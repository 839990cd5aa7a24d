#include "Sync/Host/PairKeyCache.h"

namespace lanternfig {

PairKeyCache::PairKeyCache(std::shared_ptr<PairKeyStore> store, std::function<Timestamp()> clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

std::optional<SecretBytes> PairKeyCache::key(const std::string& deviceID) {
    const Timestamp now = clock_();
    auto found = entries_.find(deviceID);
    if (found != entries_.end()) {
        if (found->second.key) return found->second.key;
        // A clock that stepped back counts as time passed, or a missing key would never be asked for again.
        const double since = now - found->second.askedAt;
        if (since >= 0 && since < retryAfter) return std::nullopt;
    }
    Entry entry{store_->key(deviceID), now};
    auto key = entry.key;
    entries_.insert_or_assign(deviceID, std::move(entry));
    return key;
}

void PairKeyCache::set(ByteView key, const std::string& deviceID) {
    store_->set(key, deviceID);
    entries_.insert_or_assign(deviceID, Entry{SecretBytes(key), clock_()});
}

void PairKeyCache::remove(const std::string& deviceID) {
    store_->remove(deviceID);
    entries_.erase(deviceID);
}

}  // namespace lanternfig
