#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Sync/Messages/SyncBytes.h"
#include "Sync/Messages/SyncEnvelope.h"

// The body of every envelope that two paired devices exchange, encrypted and
// authenticated under their 32-byte pair key: AES-256-GCM with a fresh random
// 96-bit nonce per seal, sent as nonce, ciphertext, 128-bit tag. The
// associated data ties the body to the kind, sender and recipient of the
// envelope carrying it, so it opens in no other envelope. Neither operation
// says why it failed: a receiver drops what does not open. No state; safe on
// any thread.
namespace lanternfig::SealedChannel {

inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;
// A sealed body is always this much longer than its plaintext.
inline constexpr std::size_t overhead = nonceSize + tagSize;

// "KIND|FROM|TO", with "*" for an envelope without recipient; no terminator,
// no length prefix. A missing recipient and the text "*" give the same bytes.
Bytes aad(SyncEnvelope::Kind kind, std::string_view from, const std::optional<std::string>& to);
// The associated data of an envelope as received (its kind, from and to).
Bytes aad(const SyncEnvelope& envelope);

// Nothing when the key is not 32 bytes, the random source or the cipher
// fails, or the plaintext is too long for one call of the cipher (2 GiB).
// With random nonces one key must not seal more than 2^32 bodies.
std::optional<Bytes> seal(ByteView plaintext, ByteView key, ByteView aad);
// The same for a plaintext given in parts, sealed as if joined.
std::optional<Bytes> sealParts(std::span<const ByteView> plaintext, ByteView key, ByteView aad);

// Nothing for a body shorter than 28 bytes, a key that is not 32 bytes, or a
// body whose tag does not verify under this key and associated data; no
// byte of an unverified plaintext leaves the function.
std::optional<Bytes> open(ByteView sealed, ByteView key, ByteView aad);
// The same, with the plaintext's first head.size() bytes written to `head`
// and only the rest returned, so a fixed header and its payload come apart
// without moving the payload. Nothing (and `head` wiped) also when the
// plaintext is shorter than `head`.
std::optional<Bytes> openWithHead(ByteView sealed, ByteView key, ByteView aad, std::span<std::uint8_t> head);

}  // namespace lanternfig::SealedChannel
