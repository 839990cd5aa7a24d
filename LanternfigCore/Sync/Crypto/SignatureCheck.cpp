/*
 * Folds the key lookup, which may throw, and the signature verification into one yes-or-no answer,
 * with parsed keys reused through the shared cache.
 */
#include "Sync/Crypto/SignatureCheck.h"

#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Crypto/P256.h"
#include "Sync/Crypto/PublicKeyCache.h"

namespace lanternfig::SignatureCheck {

bool isValid(ByteView signature, ByteView data, ByteView publicKey) {
    // Tested first, so a wrong length costs no key import.
    if (signature.size() != P256::signatureSize) return false;
    try {
        P256::SharedKey key = PublicKeyCache::shared().key(publicKey);
        return P256::verify(key.get(), data, signature);
    } catch (const CryptoFailure&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace lanternfig::SignatureCheck
