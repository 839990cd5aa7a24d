#pragma once

#include <openssl/evp.h>

#include "Sync/Crypto/P256.h"
#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

// A P-256 key used for one pairing attempt's key agreement and for nothing
// else: never the device's signing key, never kept after the attempt. The
// scalar lives inside OpenSSL's key object only; copies share that object.
class AgreementKey {
public:
    // A fresh key from the system's random source. Throws CryptoFailure.
    static AgreementKey generate();
    // A key from a known 32-byte scalar (known-answer tests). Throws CryptoFailure.
    static AgreementKey fromRawRepresentation(ByteView scalar);

    // The public key in its 65-byte uncompressed X9.63 form, as it travels.
    Bytes publicKey() const { return Bytes(pair_.publicKey.begin(), pair_.publicKey.end()); }
    EVP_PKEY* handle() const { return pair_.key.get(); }

private:
    explicit AgreementKey(P256::KeyPair pair) : pair_(std::move(pair)) {}
    P256::KeyPair pair_;
};

}  // namespace lanternfig
