#pragma once

#include <cstddef>

#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

// HKDF with SHA-256 (extract, then expand to `length` bytes, at most
// 255 * 32). Throws CryptoFailure naming the failing call.
SecretBytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length);

}  // namespace lanternfig
