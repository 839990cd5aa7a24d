#pragma once

#include <map>
#include <mutex>

#include "Sync/Crypto/P256.h"

namespace lanternfig {

// Parsed public keys of the few peers a device talks to. Importing a point
// into OpenSSL costs about a quarter of a verification, and every message of
// a peer is checked against the same key. Public keys only: nothing secret is
// kept. Safe to use from any thread.
class PublicKeyCache {
public:
    explicit PublicKeyCache(std::size_t capacity) : capacity_(capacity) {}

    // The imported key; throws CryptoFailure for bytes that are no valid key
    // (those are never cached).
    P256::SharedKey key(ByteView publicKey);

    static PublicKeyCache& shared();

private:
    std::mutex lock_;
    std::size_t capacity_;
    std::map<P256::PublicKey, P256::SharedKey> keys_;
};

}  // namespace lanternfig
