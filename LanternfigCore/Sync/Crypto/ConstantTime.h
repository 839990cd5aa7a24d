#pragma once

#include <openssl/crypto.h>

#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

// Equal lengths and equal bytes, in time that depends on the length only:
// for commitments, tags and keys, which are never compared byte by byte.
inline bool equalInConstantTime(ByteView a, ByteView b) {
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace lanternfig
