#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/SyncBytes.h"
#include "Sync/Pairing/AgreementKey.h"

// What both ends of a pairing compute from the same inputs: the phone's
// commitment to its agreement key and nonce, the six-digit code the two users
// compare, and the pair key that seals all later traffic. `mac` is always
// the computer and `phone` always the phone, whichever end computes. No
// state; safe on any thread.
namespace lanternfig::PairingCrypto {

// One domain per purpose, hashed as UTF-8 without terminator; none is shared
// with a signature domain.
namespace Domain {
inline constexpr std::string_view commitment = "lanternfig.paircommit.v1";
inline constexpr std::string_view code = "lanternfig.paircode.v1";
inline constexpr std::string_view pairKey = "lanternfig.pairkey.v1";
}  // namespace Domain

inline constexpr std::size_t nonceSize = 16;
inline constexpr std::size_t commitmentSize = 32;
inline constexpr std::size_t pairKeySize = 32;

// Everything both sides contributed.
struct Transcript {
    DeviceInfo mac;
    DeviceInfo phone;
    Bytes macAgreement;
    Bytes phoneAgreement;
    Bytes macNonce;
    Bytes phoneNonce;

    // The pairing bytes of mac and phone, both agreement keys, both nonces,
    // concatenated without separators (302 bytes with the usual sizes).
    Bytes bytes() const;

    bool operator==(const Transcript&) const = default;
};

// `count` bytes from the system's secure random source. Throws CryptoFailure
// when the source fails.
Bytes randomBytes(std::size_t count);

// SHA-256 of the commitment domain, the phone's pairing bytes, its agreement
// public key and its nonce: 32 bytes. The phone's id and name play no part.
Bytes commitment(const DeviceInfo& phone, ByteView agreementKey, ByteView nonce);

// True when `received` is the commitment of these values; compared in
// constant time.
bool matchesCommitment(ByteView received, const DeviceInfo& phone, ByteView agreementKey, ByteView nonce);

// "123 456": the first four bytes of SHA-256 over the code domain and the
// transcript, big-endian, modulo 1,000,000, as six digits with leading
// zeros split by one space. Always seven characters.
std::string code(const Transcript& transcript);
std::string code(const DeviceInfo& mac, const DeviceInfo& phone, ByteView macAgreement, ByteView phoneAgreement,
                 ByteView macNonce, ByteView phoneNonce);
// The display form of a remainder below 1,000,000 (code's last step).
std::string displayCode(std::uint32_t remainder);

// HKDF-SHA256 of the ECDH secret of `own` and `peerPublic`, salted with the
// SHA-256 of the transcript, the pair-key domain as info: 32 bytes. Nothing
// when `peerPublic` is not an uncompressed P-256 point or the agreement fails.
std::optional<SecretBytes> deriveKey(const AgreementKey& own, ByteView peerPublic, const Transcript& transcript);
std::optional<SecretBytes> deriveKey(const AgreementKey& own, ByteView peerPublic, const DeviceInfo& mac,
                                     const DeviceInfo& phone, ByteView macAgreement, ByteView phoneAgreement,
                                     ByteView macNonce, ByteView phoneNonce);

}  // namespace lanternfig::PairingCrypto
