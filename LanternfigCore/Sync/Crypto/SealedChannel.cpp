#include "Sync/Crypto/SealedChannel.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>

#include "Sync/Crypto/OpenSSLHandles.h"
#include "Sync/Crypto/RandomPool.h"

namespace lanternfig::SealedChannel {
namespace {

constexpr std::size_t largestBody = INT_MAX - overhead;

// Fetched once: an implicit fetch on every call would cost a provider lookup
// per tunnel frame. Null when the provider lacks the cipher.
const EVP_CIPHER* aes256gcm() {
    static const CipherHandle cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
    return cipher.get();
}

int intSize(std::size_t size) { return static_cast<int>(size); }

// Drawn in batches (see RandomPool): a nonce per tunnel frame.
bool freshNonce(std::uint8_t* nonce) { return RandomPool::draw(nonce, nonceSize); }

// Key and nonce set on a new context for one direction; null on any failure.
CipherContextHandle gcmContext(bool encrypt, ByteView key, const std::uint8_t* nonce) {
    const EVP_CIPHER* cipher = aes256gcm();
    CipherContextHandle ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx) return nullptr;
    // The default IV length of GCM is 12 bytes, the nonce size used here.
    if (EVP_CipherInit_ex2(ctx.get(), cipher, key.data(), nonce, encrypt ? 1 : 0, nullptr) != 1) return nullptr;
    return ctx;
}

bool addAad(EVP_CIPHER_CTX* ctx, ByteView aad) {
    int ignored = 0;
    return aad.empty() || EVP_CipherUpdate(ctx, nullptr, &ignored, aad.data(), intSize(aad.size())) == 1;
}

}  // namespace

Bytes aad(SyncEnvelope::Kind kind, std::string_view from, const std::optional<std::string>& to) {
    std::string text(rawValue(kind));
    text += '|';
    text += from;
    text += '|';
    text += to ? std::string_view(*to) : std::string_view("*");
    return Bytes(text.begin(), text.end());
}

Bytes aad(const SyncEnvelope& envelope) { return aad(envelope.kind, envelope.from, envelope.to); }

std::optional<Bytes> seal(ByteView plaintext, ByteView key, ByteView aad) {
    return sealParts(std::span<const ByteView>(&plaintext, 1), key, aad);
}

std::optional<Bytes> sealParts(std::span<const ByteView> plaintext, ByteView key, ByteView aad) {
    std::size_t length = 0;
    for (const auto& part : plaintext) length += part.size();
    if (key.size() != keySize || length > largestBody || aad.size() > INT_MAX) return std::nullopt;
    Bytes sealed(length + overhead);
    std::uint8_t* nonce = sealed.data();
    std::uint8_t* ciphertext = nonce + nonceSize;
    std::uint8_t* tag = ciphertext + length;
    bool ok = freshNonce(nonce);
    CipherContextHandle ctx = ok ? gcmContext(true, key, nonce) : nullptr;
    ok = ctx && addAad(ctx.get(), aad);
    std::size_t written = 0;
    for (const auto& part : plaintext) {
        int partWritten = 0;
        ok = ok && (part.empty() || EVP_EncryptUpdate(ctx.get(), ciphertext + written, &partWritten, part.data(),
                                                      intSize(part.size())) == 1);
        written += static_cast<std::size_t>(partWritten);
    }
    int finalWritten = 0;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), ciphertext + written, &finalWritten) == 1 &&
         written + static_cast<std::size_t>(finalWritten) == length &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, intSize(tagSize), tag) == 1;
    if (!ok) {
        ERR_clear_error();
        return std::nullopt;
    }
    return sealed;
}

std::optional<Bytes> open(ByteView sealed, ByteView key, ByteView aad) {
    if (sealed.size() < overhead || key.size() != keySize || sealed.size() > INT_MAX || aad.size() > INT_MAX) {
        return std::nullopt;
    }
    const std::uint8_t* nonce = sealed.data();
    ByteView ciphertext = sealed.subspan(nonceSize, sealed.size() - overhead);
    // The tag is only read, but the interface takes a writable pointer.
    std::uint8_t tag[tagSize];
    std::copy(sealed.end() - tagSize, sealed.end(), tag);

    Bytes plaintext(ciphertext.size());
    CipherContextHandle ctx = gcmContext(false, key, nonce);
    int written = 0, finalWritten = 0;
    bool ok = ctx && addAad(ctx.get(), aad) &&
              (ciphertext.empty() || EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, ciphertext.data(),
                                                       intSize(ciphertext.size())) == 1) &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, intSize(tagSize), tag) == 1 &&
              // Compares the tag in constant time.
              EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &finalWritten) == 1 &&
              static_cast<std::size_t>(written + finalWritten) == plaintext.size();
    if (!ok) {
        // Decryption wrote the plaintext before the tag was checked: a
        // forgery's plaintext is wiped, not handed out or left in the heap.
        if (!plaintext.empty()) OPENSSL_cleanse(plaintext.data(), plaintext.size());
        ERR_clear_error();
        return std::nullopt;
    }
    return plaintext;
}

}  // namespace lanternfig::SealedChannel
