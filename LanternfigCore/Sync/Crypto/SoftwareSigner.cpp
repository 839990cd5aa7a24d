/*
 * Signs with a P-256 private key held in memory. Both factories import the scalar into a key pair
 * before the private constructor runs, so a signer exists only once its key has been accepted. The
 * public key and the signatures then come from that pair alone.
 */
#include "Sync/Crypto/SoftwareSigner.h"

#include "Sync/Crypto/CryptoFailure.h"

namespace lanternfig {

// Only a failed signing carries its description into the message; description_ keeps it for the
// other cases too.
SignError::SignError(Case c, const std::string& description)
    : std::runtime_error(c == Case::failed ? "signing failed: " + description
                                           : c == Case::cancelled ? "signing cancelled" : "signer unavailable"),
      case_(c),
      description_(description) {}

SoftwareSigner::SoftwareSigner(SecretBytes scalar, P256::KeyPair pair)
    : scalar_(std::move(scalar)), pair_(std::move(pair)) {}

SoftwareSigner SoftwareSigner::generate() {
    SecretBytes scalar = P256::generatePrivateKey();
    P256::KeyPair pair = P256::importPrivateKey(scalar.view());
    return SoftwareSigner(std::move(scalar), std::move(pair));
}

SoftwareSigner SoftwareSigner::fromRawRepresentation(ByteView scalar) {
    P256::KeyPair pair = P256::importPrivateKey(scalar);
    return SoftwareSigner(SecretBytes(scalar), std::move(pair));
}

Bytes SoftwareSigner::publicKey() const { return Bytes(pair_.publicKey.begin(), pair_.publicKey.end()); }

// A CryptoFailure leaves as a SignError, so callers handle one error type for a library failure.
Bytes SoftwareSigner::sign(ByteView data) const {
    try {
        P256::Signature signature = P256::sign(pair_.key.get(), data);
        return Bytes(signature.begin(), signature.end());
    } catch (const CryptoFailure& failure) {
        throw SignError::failed(failure.what());
    }
}

}  // namespace lanternfig
