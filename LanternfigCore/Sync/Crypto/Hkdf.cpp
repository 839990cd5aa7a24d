/*
 * Derives key bytes with OpenSSL's HKDF. Inputs are passed as a parameter array that points into
 * the caller's buffers, and the result is written straight into a `SecretBytes`.
 */
#include "Sync/Crypto/Hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Crypto/OpenSSLHandles.h"

namespace lanternfig {

SecretBytes hkdfSha256(ByteView inputKey, ByteView salt, ByteView info, std::size_t length) {
    // Fetched on the first call and shared by later ones, as the lookup is costly; each call makes
    // its own context.
    static const KdfHandle hkdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!hkdf) throw CryptoFailure::fromOpenSSL("EVP_KDF_fetch(HKDF)");
    KdfContextHandle ctx(EVP_KDF_CTX_new(hkdf.get()));
    if (!ctx) throw CryptoFailure::fromOpenSSL("EVP_KDF_CTX_new(HKDF)");
    auto octets = [](const char* name, ByteView bytes) {
        // The cast only satisfies the parameter type: OpenSSL reads these inputs and does not
        // write them.
        return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    };
    // A length of 0 for the digest name tells OpenSSL to measure the string, and the end marker is
    // what stops it reading past the array.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        octets(OSSL_KDF_PARAM_KEY, inputKey),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    SecretBytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        throw CryptoFailure::fromOpenSSL("EVP_KDF_derive(HKDF-SHA256, " + std::to_string(length) + " bytes)");
    }
    return out;
}

}  // namespace lanternfig
