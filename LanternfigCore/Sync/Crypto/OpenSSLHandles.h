#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <memory>

namespace lanternfig {

// One owner per kind of OpenSSL object, so every path out of a function, an
// exception included, frees what it made.
template <typename T, void (*Free)(T*)>
struct OpenSSLFree {
    void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using OpenSSLHandle = std::unique_ptr<T, OpenSSLFree<T, Free>>;

using PKeyHandle = OpenSSLHandle<EVP_PKEY, EVP_PKEY_free>;
using PKeyContextHandle = OpenSSLHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using DigestContextHandle = OpenSSLHandle<EVP_MD_CTX, EVP_MD_CTX_free>;
using BignumHandle = OpenSSLHandle<BIGNUM, BN_free>;
// For private scalars: cleared before the memory is returned.
using SecretBignumHandle = OpenSSLHandle<BIGNUM, BN_clear_free>;
using BignumContextHandle = OpenSSLHandle<BN_CTX, BN_CTX_free>;
using ECGroupHandle = OpenSSLHandle<EC_GROUP, EC_GROUP_free>;
using ECPointHandle = OpenSSLHandle<EC_POINT, EC_POINT_clear_free>;
using ECDSASignatureHandle = OpenSSLHandle<ECDSA_SIG, ECDSA_SIG_free>;
using ParamBuilderHandle = OpenSSLHandle<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamsHandle = OpenSSLHandle<OSSL_PARAM, OSSL_PARAM_free>;
using CipherHandle = OpenSSLHandle<EVP_CIPHER, EVP_CIPHER_free>;
using CipherContextHandle = OpenSSLHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using KdfHandle = OpenSSLHandle<EVP_KDF, EVP_KDF_free>;
using KdfContextHandle = OpenSSLHandle<EVP_KDF_CTX, EVP_KDF_CTX_free>;

}  // namespace lanternfig
