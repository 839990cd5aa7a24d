#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <openssl/evp.h>

#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Messages/SyncBytes.h"

// NIST P-256 over OpenSSL's EVP interface, in the forms the sync protocol
// carries: 65-byte uncompressed X9.63 public keys, 32-byte private scalars,
// 64-byte r||s signatures over SHA-256. Every encoding is checked here before
// OpenSSL parses anything; DER exists only inside this file's functions.
namespace lanternfig::P256 {

inline constexpr std::size_t publicKeySize = 65;
inline constexpr std::size_t privateKeySize = 32;
inline constexpr std::size_t signatureSize = 64;
inline constexpr std::uint8_t uncompressedPrefix = 0x04;

using PublicKey = std::array<std::uint8_t, publicKeySize>;
using Signature = std::array<std::uint8_t, signatureSize>;
using SharedKey = std::shared_ptr<EVP_PKEY>;

// 65 bytes, prefix 0x04, both coordinates below p and the point on the curve.
// Compressed (0x02/0x03), hybrid (0x06/0x07), the point at infinity and any
// other length are refused. Never throws.
bool isValidPublicKey(ByteView bytes);
// 32 bytes holding a scalar d with 1 <= d < n; checked in constant time.
bool isValidPrivateKey(ByteView bytes);

// A key pair whose public half is known in its wire form.
struct KeyPair {
    SharedKey key;
    PublicKey publicKey{};
};

// Throws CryptoFailure for bytes that fail the checks above or a failing call.
KeyPair importPrivateKey(ByteView scalar);
SharedKey importPublicKey(ByteView publicKey);

// A fresh scalar from the system's random source whose public point has the
// smaller of y and p - y, so the key can also travel as x alone. Throws CryptoFailure.
SecretBytes generatePrivateKey();

// ECDH: the 32-byte X coordinate of own * peer. Nothing when the peer's
// bytes fail isValidPublicKey or the derivation fails. Never throws.
std::optional<SecretBytes> sharedSecret(EVP_PKEY* own, ByteView peerPublic);

// ECDSA over SHA-256 of `message`, r then s, with s in the lower half of the
// group order. Throws CryptoFailure.
Signature sign(EVP_PKEY* key, ByteView message);

// False for a signature of any length but 64, r or s zero or not below the
// group order, and for one that does not verify. Never throws.
bool verify(EVP_PKEY* key, ByteView message, ByteView signature);

}  // namespace lanternfig::P256
