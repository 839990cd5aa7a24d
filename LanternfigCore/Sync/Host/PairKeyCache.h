#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Timestamp.h"
#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Trust/PairKeyStore.h"

namespace lanternfig {

// The pair keys of the paired devices, read from their store (the keyring)
// once and kept in memory: every sealed envelope and tunnel frame needs one,
// and a keyring call per envelope would stall whoever waits behind it. A key
// the store did not give is asked for again only after `retryAfter` seconds.
// Only devices the caller vouches for reach the store, so a stranger's
// made-up ids never cause a keyring call. Not thread-safe: its owner's
// strand serialises it.
class PairKeyCache {
public:
    static constexpr double retryAfter = 30;

    PairKeyCache(std::shared_ptr<PairKeyStore> store, std::function<Timestamp()> clock);

    std::optional<SecretBytes> key(const std::string& deviceID);
    // The key, or why there is none (missing, or the keyring would not give
    // it), asked of the store under the same rule as `key`.
    SecretLookup lookup(const std::string& deviceID);
    // Stores the key and keeps it; nothing kept when the store refused it.
    std::optional<KeyringFailure> set(ByteView key, const std::string& deviceID);
    // Removes the key from the store and from memory.
    void remove(const std::string& deviceID);

    // Entries held in memory, found or missing (for tests).
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::optional<SecretBytes> key;
        Timestamp askedAt;
        SecretLookup answer;  // what the store said, without the key's bytes
    };

    std::shared_ptr<PairKeyStore> store_;
    std::function<Timestamp()> clock_;
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace lanternfig
