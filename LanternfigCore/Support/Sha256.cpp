#include "Support/Sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace lanternfig {

namespace {

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
    // The algorithm is fetched once and each thread keeps one context: looking
    // the algorithm up and allocating a context cost more than hashing a
    // short text, and a scan hashes one id per server.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    thread_local std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    Sha256Digest digest{};
    unsigned int length = 0;
    // These only fail on allocation failure; there is no sane way to go on.
    if (!algorithm || !context || EVP_DigestInit_ex2(context.get(), algorithm, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("EVP_Digest(sha256) failed");
    }
    return digest;
}

std::string hexLower(const std::uint8_t* bytes, std::size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xF]);
    }
    return text;
}

}  // namespace lanternfig
