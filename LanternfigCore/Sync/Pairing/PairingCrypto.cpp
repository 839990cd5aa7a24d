/*
 * Computes the values a pairing needs: random nonces, the phone's commitment, the six-digit code
 * and the shared key. The code and the key are both computed from the bytes of one Transcript, so
 * both devices must fill it with the same values, the mac's before the phone's in each pair, or
 * they cannot expect matching results. The commitment covers just the phone's identity, agreement
 * key and nonce, and is checked by computing it again.
 */
#include "Sync/Pairing/PairingCrypto.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdio>

#include "Support/Sha256.h"
#include "Sync/Crypto/ConstantTime.h"
#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Crypto/Hkdf.h"

namespace lanternfig::PairingCrypto {
namespace {

void appendBytes(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

Sha256Digest digestOf(ByteView bytes) { return sha256(textOfBytes(bytes)); }

Transcript transcriptOf(const DeviceInfo& mac, const DeviceInfo& phone, ByteView macAgreement,
                        ByteView phoneAgreement, ByteView macNonce, ByteView phoneNonce) {
    return Transcript{mac,
                      phone,
                      Bytes(macAgreement.begin(), macAgreement.end()),
                      Bytes(phoneAgreement.begin(), phoneAgreement.end()),
                      Bytes(macNonce.begin(), macNonce.end()),
                      Bytes(phoneNonce.begin(), phoneNonce.end())};
}

}  // namespace

// The order is part of what the two devices agree on: changing it on one side changes both its
// code and its key.
Bytes Transcript::bytes() const {
    Bytes out = mac.pairingBytes();
    appendBytes(out, phone.pairingBytes());
    appendBytes(out, macAgreement);
    appendBytes(out, phoneAgreement);
    appendBytes(out, macNonce);
    appendBytes(out, phoneNonce);
    return out;
}

Bytes randomBytes(std::size_t count) {
    Bytes out(count);
    // RAND_bytes takes an int; draw in pieces it accepts.
    for (std::size_t at = 0; at < count;) {
        int piece = static_cast<int>(std::min<std::size_t>(count - at, INT_MAX));
        // Anything but 1 means failure; throwing here keeps a partly filled buffer from being
        // returned.
        if (RAND_bytes(out.data() + at, piece) != 1) {
            throw CryptoFailure::fromOpenSSL("RAND_bytes(" + std::to_string(count) + " bytes)");
        }
        at += static_cast<std::size_t>(piece);
    }
    return out;
}

Bytes commitment(const DeviceInfo& phone, ByteView agreementKey, ByteView nonce) {
    // The domain text goes in first, so the same fields hashed under another domain text give
    // another digest.
    Bytes input(Domain::commitment.begin(), Domain::commitment.end());
    appendBytes(input, phone.pairingBytes());
    appendBytes(input, agreementKey);
    appendBytes(input, nonce);
    Sha256Digest digest = digestOf(input);
    return Bytes(digest.begin(), digest.end());
}

bool matchesCommitment(ByteView received, const DeviceInfo& phone, ByteView agreementKey, ByteView nonce) {
    // The time taken does not reveal how many leading bytes matched, as an ordinary early-exit
    // comparison could.
    return equalInConstantTime(received, commitment(phone, agreementKey, nonce));
}

std::string displayCode(std::uint32_t remainder) {
    char digits[8];
    // Six digits and the terminating zero need 7 of the 8 chars. The padding keeps small values at
    // full width: 42 becomes "000042" and is shown as "000 042".
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(remainder % 1'000'000));
    return std::string(digits, 3) + ' ' + std::string(digits + 3, 3);
}

std::string code(const Transcript& transcript) {
    Bytes input(Domain::code.begin(), Domain::code.end());
    appendBytes(input, transcript.bytes());
    Sha256Digest digest = digestOf(input);
    // The first four digest bytes, highest first. For example 00 0F 42 41 is 1000001, which leaves
    // 1 after the reduction and shows as "000 001".
    std::uint32_t first = static_cast<std::uint32_t>(digest[0]) << 24 | static_cast<std::uint32_t>(digest[1]) << 16 |
                          static_cast<std::uint32_t>(digest[2]) << 8 | static_cast<std::uint32_t>(digest[3]);
    return displayCode(first % 1'000'000);
}

std::string code(const DeviceInfo& mac, const DeviceInfo& phone, ByteView macAgreement, ByteView phoneAgreement,
                 ByteView macNonce, ByteView phoneNonce) {
    return code(transcriptOf(mac, phone, macAgreement, phoneAgreement, macNonce, phoneNonce));
}

std::optional<SecretBytes> deriveKey(const AgreementKey& own, ByteView peerPublic, const Transcript& transcript) {
    std::optional<SecretBytes> shared = P256::sharedSecret(own.handle(), peerPublic);
    if (!shared) return std::nullopt;
    // Salting with the transcript's hash ties the key to this exchange: the same shared secret
    // with another nonce gives another key.
    Sha256Digest salt = digestOf(transcript.bytes());
    try {
        return hkdfSha256(shared->view(), salt, bytesOfText(Domain::pairKey), pairKeySize);
    } catch (const CryptoFailure&) {
        // A failed derivation looks the same to the caller as a missing shared secret: no key and
        // no CryptoFailure.
        return std::nullopt;
    }
}

std::optional<SecretBytes> deriveKey(const AgreementKey& own, ByteView peerPublic, const DeviceInfo& mac,
                                     const DeviceInfo& phone, ByteView macAgreement, ByteView phoneAgreement,
                                     ByteView macNonce, ByteView phoneNonce) {
    return deriveKey(own, peerPublic, transcriptOf(mac, phone, macAgreement, phoneAgreement, macNonce, phoneNonce));
}

}  // namespace lanternfig::PairingCrypto
