#pragma once

#include "Sync/Crypto/DeviceSigner.h"
#include "Sync/Crypto/P256.h"
#include "Sync/Crypto/SecretBytes.h"

namespace lanternfig {

// A P-256 signing key held in this process. Copies share the key, which is
// only read, so any copy may sign from any thread.
class SoftwareSigner final : public DeviceSigner {
public:
    // A new key from the system's random source, with the smaller y of its
    // public point. Throws CryptoFailure when the random source or the library fails.
    static SoftwareSigner generate();
    // From the 32-byte private scalar. Throws CryptoFailure for bytes that are
    // no P-256 private key (wrong length, zero, not below the group order).
    static SoftwareSigner fromRawRepresentation(ByteView scalar);

    // The 32-byte big-endian private scalar: a secret, wiped when dropped.
    const SecretBytes& rawRepresentation() const { return scalar_; }

    Bytes publicKey() const override;
    // Throws SignError::failed naming the failed call.
    Bytes sign(ByteView data) const override;

private:
    SoftwareSigner(SecretBytes scalar, P256::KeyPair pair);
    SecretBytes scalar_;
    P256::KeyPair pair_;
};

}  // namespace lanternfig
