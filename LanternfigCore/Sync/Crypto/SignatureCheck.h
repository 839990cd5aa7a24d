#pragma once

#include "Sync/Messages/SyncBytes.h"

namespace lanternfig::SignatureCheck {

// Whether `signature` (64 bytes, r||s) is a P-256 ECDSA signature over
// SHA-256 of `data` by `publicKey` (65-byte uncompressed X9.63). Any key or
// signature that does not parse answers false; it never throws.
bool isValid(ByteView signature, ByteView data, ByteView publicKey);

}  // namespace lanternfig::SignatureCheck
