#include "Sync/Crypto/PublicKeyCache.h"

#include <algorithm>

namespace lanternfig {

P256::SharedKey PublicKeyCache::key(ByteView publicKey) {
    if (publicKey.size() != P256::publicKeySize) return P256::importPublicKey(publicKey);  // throws
    P256::PublicKey wire{};
    std::copy(publicKey.begin(), publicKey.end(), wire.begin());
    {
        std::lock_guard guard(lock_);
        if (auto found = keys_.find(wire); found != keys_.end()) return found->second;
    }
    P256::SharedKey imported = P256::importPublicKey(publicKey);
    std::lock_guard guard(lock_);
    // More peers than a device ever pairs with means someone is cycling keys:
    // start over rather than grow.
    if (keys_.size() >= capacity_) keys_.clear();
    keys_.emplace(wire, imported);
    return imported;
}

PublicKeyCache& PublicKeyCache::shared() {
    static PublicKeyCache cache(64);
    return cache;
}

}  // namespace lanternfig
