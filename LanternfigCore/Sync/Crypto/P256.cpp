/*
 * Implements P-256 key checks, key import and generation, key agreement, and signatures on top of
 * OpenSSL. Raw bytes are checked for size, range and curve membership before a key object is built
 * from them. Import, generation and signing throw `CryptoFailure`, while the checks,
 * `sharedSecret` and `verify` report a refusal in their result. Generated keys have the public y
 * in the lower half of the field, and signatures carry the lower of the two possible s values.
 */
#include "Sync/Crypto/P256.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Crypto/OpenSSLHandles.h"

namespace lanternfig::P256 {
namespace {

using Scalar = std::array<std::uint8_t, 32>;

// The curve's field prime p, group order n and coefficient b (SEC 2, secp256r1).
constexpr Scalar fieldPrime{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Scalar groupOrder{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                            0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};
constexpr Scalar curveB{0x5A, 0xC6, 0x35, 0xD8, 0xAA, 0x3A, 0x93, 0xE7, 0xB3, 0xEB, 0xBD,
                        0x55, 0x76, 0x98, 0x86, 0xBC, 0x65, 0x1D, 0x06, 0xB0, 0xCC, 0x53,
                        0xB0, 0xF6, 0x3B, 0xCE, 0x3C, 0x3E, 0x27, 0xD2, 0x60, 0x4B};
// OpenSSL's name for the curve that SEC 2 calls secp256r1.
constexpr char curveName[] = "prime256v1";

// Big-endian a < b over 32 bytes, without branching on the bytes.
bool lessThanConstantTime(const std::uint8_t* a, const Scalar& b) {
    // Subtracts b from a, starting at the last byte, and keeps only the borrow. For 0x05 - 0x07
    // the unsigned result wraps, bit 8 is set and the borrow is 1. A borrow left after the first
    // byte means a < b; equal values leave none.
    unsigned borrow = 0;
    for (std::size_t i = b.size(); i-- > 0;) {
        unsigned difference = static_cast<unsigned>(a[i]) - b[i] - borrow;
        borrow = (difference >> 8) & 1u;
    }
    return borrow == 1;
}

bool isZeroConstantTime(const std::uint8_t* a, std::size_t size) {
    std::uint8_t any = 0;
    // Reads the whole buffer instead of stopping at the first non-zero byte, so the time does not
    // show where that byte is.
    for (std::size_t i = 0; i < size; ++i) any |= a[i];
    return any == 0;
}

bool inScalarRange(const std::uint8_t* a) { return !isZeroConstantTime(a, 32) && lessThanConstantTime(a, groupOrder); }

// Passes an owner through when it holds an object and throws otherwise, so creation and check fit
// in one expression.
template <typename Handle>
Handle checked(Handle handle, std::string_view call) {
    if (!handle) throw CryptoFailure::fromOpenSSL(call);
    return handle;
}

// Only 1 counts as success, since some OpenSSL calls report errors with 0 and others with negative
// values.
void require(int status, std::string_view call) {
    if (status != 1) throw CryptoFailure::fromOpenSSL(call);
}

BignumHandle bignum(const std::uint8_t* bytes, std::size_t size) {
    return checked(BignumHandle(BN_bin2bn(bytes, static_cast<int>(size), nullptr)), "BN_bin2bn");
}

// y^2 = x^3 - 3x + b (mod p), the curve equation, checked with plain
// arithmetic so no key parser sees a point before it is known to be valid.
bool onCurve(const std::uint8_t* x, const std::uint8_t* y) {
    BignumContextHandle ctx(BN_CTX_new());
    if (!ctx) return false;
    BignumHandle p(BN_bin2bn(fieldPrime.data(), 32, nullptr)), b(BN_bin2bn(curveB.data(), 32, nullptr));
    BignumHandle bx(BN_bin2bn(x, 32, nullptr)), by(BN_bin2bn(y, 32, nullptr));
    BignumHandle left(BN_new()), right(BN_new()), term(BN_new()), three(BN_new());
    // Running out of memory reads as "not on the curve": the point is refused, not let through
    // unchecked.
    if (!p || !b || !bx || !by || !left || !right || !term || !three) return false;
    // `right` grows step by step: x^2, x^3, x^3 - 3x, then + b. Each step is reduced mod p, so
    // both sides end up in 0..p-1 and can be compared directly.
    bool ok = BN_set_word(three.get(), 3) == 1 && BN_mod_sqr(left.get(), by.get(), p.get(), ctx.get()) == 1 &&
              BN_mod_sqr(right.get(), bx.get(), p.get(), ctx.get()) == 1 &&
              BN_mod_mul(right.get(), right.get(), bx.get(), p.get(), ctx.get()) == 1 &&
              BN_mod_mul(term.get(), three.get(), bx.get(), p.get(), ctx.get()) == 1 &&
              BN_mod_sub(right.get(), right.get(), term.get(), p.get(), ctx.get()) == 1 &&
              BN_mod_add(right.get(), right.get(), b.get(), p.get(), ctx.get()) == 1;
    // The result is a plain bool, so errors left in the queue would otherwise turn up in the text
    // of a later, unrelated failure.
    ERR_clear_error();
    return ok && BN_cmp(left.get(), right.get()) == 0;
}

// Hands the object from its unique owner to a shared one, which needs the free function passed
// along.
SharedKey share(PKeyHandle key) { return SharedKey(key.release(), EVP_PKEY_free); }

// `selection` says which parts the parameters must supply: a key pair for private imports, the
// public key alone for peers.
SharedKey keyFromParams(const OSSL_PARAM* params, int selection) {
    PKeyContextHandle ctx = checked(PKeyContextHandle(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr)),
                                    "EVP_PKEY_CTX_new_from_name(EC)");
    require(EVP_PKEY_fromdata_init(ctx.get()), "EVP_PKEY_fromdata_init");
    EVP_PKEY* raw = nullptr;
    require(EVP_PKEY_fromdata(ctx.get(), &raw, selection, const_cast<OSSL_PARAM*>(params)), "EVP_PKEY_fromdata");
    return share(PKeyHandle(raw));
}

// d * G in uncompressed form. The scalar stays in a clearing BIGNUM flagged
// for constant-time use.
PublicKey publicPoint(const BIGNUM* scalar) {
    ECGroupHandle group = checked(ECGroupHandle(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)),
                                  "EC_GROUP_new_by_curve_name(P-256)");
    ECPointHandle point = checked(ECPointHandle(EC_POINT_new(group.get())), "EC_POINT_new");
    BignumContextHandle ctx = checked(BignumContextHandle(BN_CTX_secure_new()), "BN_CTX_secure_new");
    // With no second point and factor given, this multiplies the generator by the scalar.
    require(EC_POINT_mul(group.get(), point.get(), scalar, nullptr, nullptr, ctx.get()), "EC_POINT_mul");
    PublicKey out{};
    // The call returns the number of bytes written, 0 on error, so anything but the full size is a
    // failure.
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                           ctx.get()) != out.size()) {
        throw CryptoFailure::fromOpenSSL("EC_POINT_point2oct");
    }
    return out;
}

SecretBignumHandle secretScalar(ByteView bytes) {
    SecretBignumHandle scalar = checked(SecretBignumHandle(BN_secure_new()), "BN_secure_new");
    // Written into the existing BIGNUM, because passing null would allocate an ordinary one
    // outside the secure heap.
    if (!BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), scalar.get())) {
        throw CryptoFailure::fromOpenSSL("BN_bin2bn");
    }
    BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
    return scalar;
}

bool upperHalf(const std::uint8_t* y) {
    // y > p - y  <=>  2y > p; p is odd, so never equal.
    std::array<std::uint8_t, 33> doubled{};
    unsigned carry = 0;
    for (std::size_t i = 32; i-- > 0;) {
        // Doubles y from the last byte up, each byte's top bit moving into the next. A y starting
        // with 0x80 gives 2y of at least 2^256, so `doubled[0]` becomes 1 and the answer is yes
        // without comparing.
        unsigned v = (static_cast<unsigned>(y[i]) << 1) | carry;
        doubled[i + 1] = static_cast<std::uint8_t>(v);
        carry = v >> 8;
    }
    doubled[0] = static_cast<std::uint8_t>(carry);
    if (doubled[0]) return true;
    return !lessThanConstantTime(doubled.data() + 1, fieldPrime);
}

}  // namespace

bool isValidPublicKey(ByteView bytes) {
    if (bytes.size() != publicKeySize || bytes[0] != uncompressedPrefix) return false;
    const std::uint8_t* x = bytes.data() + 1;
    const std::uint8_t* y = bytes.data() + 33;
    // Coordinates of p or more are refused because the curve equation works mod p and would treat
    // x and x + p as the same point; this leaves one encoding per point.
    if (!lessThanConstantTime(x, fieldPrime) || !lessThanConstantTime(y, fieldPrime)) return false;
    return onCurve(x, y);
}

bool isValidPrivateKey(ByteView bytes) { return bytes.size() == privateKeySize && inScalarRange(bytes.data()); }

KeyPair importPrivateKey(ByteView scalarBytes) {
    if (!isValidPrivateKey(scalarBytes)) {
        // Names the length only, so no key bytes reach the message.
        throw CryptoFailure("P-256 private key of " + std::to_string(scalarBytes.size()) +
                            " bytes refused: 32 bytes of a scalar from 1 to n-1 expected");
    }
    SecretBignumHandle scalar = secretScalar(scalarBytes);
    KeyPair pair;
    // The public half is computed from the scalar instead of being taken from the caller, so the
    // two cannot disagree.
    pair.publicKey = publicPoint(scalar.get());

    ParamBuilderHandle builder = checked(ParamBuilderHandle(OSSL_PARAM_BLD_new()), "OSSL_PARAM_BLD_new");
    require(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curveName, 0),
            "OSSL_PARAM_BLD_push_utf8_string(group)");
    // The builder keeps a pointer, not a copy, until `OSSL_PARAM_BLD_to_param`; `scalar` and
    // `pair.publicKey` must stay alive and unchanged up to that call.
    require(OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()),
            "OSSL_PARAM_BLD_push_BN(private key)");
    require(OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, pair.publicKey.data(),
                                             pair.publicKey.size()),
            "OSSL_PARAM_BLD_push_octet_string(public key)");
    ParamsHandle params = checked(ParamsHandle(OSSL_PARAM_BLD_to_param(builder.get())), "OSSL_PARAM_BLD_to_param");
    pair.key = keyFromParams(params.get(), EVP_PKEY_KEYPAIR);
    return pair;
}

SharedKey importPublicKey(ByteView publicKey) {
    if (!isValidPublicKey(publicKey)) {
        throw CryptoFailure("P-256 public key of " + std::to_string(publicKey.size()) +
                            " bytes refused: an uncompressed point on the curve expected");
    }
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curveName), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(publicKey.data()),
                                          publicKey.size()),
        OSSL_PARAM_construct_end(),
    };
    return keyFromParams(params, EVP_PKEY_PUBLIC_KEY);
}

SecretBytes generatePrivateKey() {
    SecretBytes scalar(privateKeySize);
    // A draw outside 1..n-1 has a chance of about 2^-32; draw again then.
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (RAND_priv_bytes(scalar.data(), static_cast<int>(scalar.size())) != 1) {
            throw CryptoFailure::fromOpenSSL("RAND_priv_bytes");
        }
        // A rejected draw is thrown away whole. Reducing it mod n instead would make some scalars
        // slightly more likely than others.
        if (!inScalarRange(scalar.data())) continue;
        SecretBignumHandle d = secretScalar(scalar.view());
        PublicKey point = publicPoint(d.get());
        // Of d and n - d, the one whose public y is in the lower half is returned, so the x
        // coordinate alone determines the public key. The replacement also lies in 1..n-1 and
        // needs no new range check.
        if (upperHalf(point.data() + 33)) {
            // n - d has the public point (x, p - y).
            BignumHandle order = bignum(groupOrder.data(), groupOrder.size());
            require(BN_sub(d.get(), order.get(), d.get()), "BN_sub");
            // Padded to the full 32 bytes, so a shorter value gets leading zeros and overwrites
            // the old scalar completely.
            if (BN_bn2binpad(d.get(), scalar.data(), static_cast<int>(scalar.size())) != 32) {
                throw CryptoFailure::fromOpenSSL("BN_bn2binpad");
            }
        }
        return scalar;
    }
    throw CryptoFailure("RAND_priv_bytes gave no P-256 scalar in 64 draws");
}

std::optional<SecretBytes> sharedSecret(EVP_PKEY* own, ByteView peerPublic) {
    // The peer's point is checked before any arithmetic with the private key, as a point off the
    // curve could leak parts of that key through the result.
    if (!own || !isValidPublicKey(peerPublic)) return std::nullopt;
    try {
        SharedKey peer = importPublicKey(peerPublic);
        PKeyContextHandle ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
        SecretBytes secret(32);
        // Holds the buffer's capacity on the way in and the bytes written on the way out; a result
        // that does not fill all 32 is refused.
        std::size_t length = secret.size();
        if (ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
            EVP_PKEY_derive(ctx.get(), secret.data(), &length) == 1 && length == secret.size()) {
            return secret;
        }
    } catch (const CryptoFailure&) {
    }
    // Reached from a failed step and from the caught exception alike, so both leave the error
    // queue empty.
    ERR_clear_error();
    return std::nullopt;
}

Signature sign(EVP_PKEY* key, ByteView message) {
    DigestContextHandle ctx = checked(DigestContextHandle(EVP_MD_CTX_new()), "EVP_MD_CTX_new");
    require(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key), "EVP_DigestSignInit");
    std::size_t length = 0;
    // Without an output buffer this only asks for the largest size the signature can have. The
    // second call sets `length` to the real size, which may be smaller because DER integers vary
    // in length, so the parser below gets `length` and not the buffer's size.
    require(EVP_DigestSign(ctx.get(), nullptr, &length, message.data(), message.size()), "EVP_DigestSign(size)");
    std::vector<std::uint8_t> der(length);
    require(EVP_DigestSign(ctx.get(), der.data(), &length, message.data(), message.size()), "EVP_DigestSign");

    const unsigned char* cursor = der.data();
    ECDSASignatureHandle parsed = checked(
        ECDSASignatureHandle(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length))), "d2i_ECDSA_SIG");
    const BIGNUM* r = ECDSA_SIG_get0_r(parsed.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(parsed.get());
    // `s` belongs to `parsed` and is read-only, hence the copy.
    BignumHandle lowS = checked(BignumHandle(BN_dup(s)), "BN_dup");
    BignumHandle order = bignum(groupOrder.data(), groupOrder.size());
    BignumHandle half = checked(BignumHandle(BN_new()), "BN_new");
    require(BN_rshift1(half.get(), order.get()), "BN_rshift1");
    // (r, s) and (r, n - s) both verify, and the smaller s is chosen. With n = 13 for
    // illustration, half is 6: an s of 9 becomes 4, while 6 stays.
    if (BN_cmp(lowS.get(), half.get()) > 0) require(BN_sub(lowS.get(), order.get(), lowS.get()), "BN_sub");

    Signature out{};
    // r and s each fill exactly 32 bytes, with leading zeros when short, so s starts at offset 32.
    if (BN_bn2binpad(r, out.data(), 32) != 32 || BN_bn2binpad(lowS.get(), out.data() + 32, 32) != 32) {
        throw CryptoFailure::fromOpenSSL("BN_bn2binpad(signature)");
    }
    return out;
}

bool verify(EVP_PKEY* key, ByteView message, ByteView signature) {
    if (!key || signature.size() != signatureSize) return false;
    // Both numbers must lie in 1..n-1. An s in the upper half passes too, although `sign` does not
    // produce one.
    if (!inScalarRange(signature.data()) || !inScalarRange(signature.data() + 32)) return false;
    ECDSASignatureHandle sig(ECDSA_SIG_new());
    BignumHandle r(BN_bin2bn(signature.data(), 32, nullptr));
    BignumHandle s(BN_bin2bn(signature.data() + 32, 32, nullptr));
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    // `ECDSA_SIG_set0` takes ownership only when it succeeds. Releasing earlier would leak both
    // numbers on failure, and not releasing at all would free them twice.
    r.release();  // owned by sig now
    s.release();
    unsigned char* der = nullptr;
    // OpenSSL verifies DER, so the fixed-size form is encoded again; a null `der` makes the call
    // allocate the buffer itself.
    int derLength = i2d_ECDSA_SIG(sig.get(), &der);
    if (derLength <= 0) {
        ERR_clear_error();
        return false;
    }
    // `OPENSSL_free` is a macro and cannot be passed as a function, so a lambda wraps it.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der, [](unsigned char* p) { OPENSSL_free(p); });
    DigestContextHandle ctx(EVP_MD_CTX_new());
    // A mismatch and an internal error both give something other than 1, and both count as
    // invalid.
    bool valid = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
                 EVP_DigestVerify(ctx.get(), der, static_cast<std::size_t>(derLength), message.data(),
                                  message.size()) == 1;
    ERR_clear_error();
    return valid;
}

}  // namespace lanternfig::P256
