/*
 * Answers pair key lookups from a map in front of the store, so a key once found is not read again
 * until it is removed here. Both lookups take one path, which records hits and misses alike with
 * the time of asking. Setting and removing go to the store first and change the map after it.
 */
#include "Sync/Host/PairKeyCache.h"

namespace lanternfig {

PairKeyCache::PairKeyCache(std::shared_ptr<PairKeyStore> store, std::function<Timestamp()> clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

std::optional<SecretBytes> PairKeyCache::key(const std::string& deviceID) {
    SecretLookup found = lookup(deviceID);
    if (found.kind != SecretLookup::Case::found) return std::nullopt;
    return std::move(found.bytes);
}

SecretLookup PairKeyCache::lookup(const std::string& deviceID) {
    const Timestamp now = clock_();
    auto found = entries_.find(deviceID);
    if (found != entries_.end()) {
        if (found->second.key) return SecretLookup::found(*found->second.key);
        // A clock that stepped back counts as time passed, or a missing key would never be asked for again.
        const double since = now - found->second.askedAt;
        // A miss noted at second 100 is repeated from memory at 129 and asked again at 130.
        if (since >= 0 && since < retryAfter) return found->second.answer;
    }
    SecretLookup answer = store_->lookup(deviceID);
    Entry entry{std::nullopt, now, {}};
    if (answer.kind == SecretLookup::Case::found) {
        entry.key = answer.bytes;
        entry.answer = SecretLookup::found({});
    } else {
        entry.answer = answer;
    }
    entries_.insert_or_assign(deviceID, std::move(entry));
    return answer;
}

std::optional<KeyringFailure> PairKeyCache::set(ByteView key, const std::string& deviceID) {
    if (auto failure = store_->set(key, deviceID)) return failure;
    // Overwrites a remembered miss, so the new key is served at once instead of after the retry
    // wait.
    entries_.insert_or_assign(deviceID, Entry{SecretBytes(key), clock_(), SecretLookup::found({})});
    return std::nullopt;
}

void PairKeyCache::remove(const std::string& deviceID) {
    store_->remove(deviceID);
    entries_.erase(deviceID);
}

}  // namespace lanternfig
