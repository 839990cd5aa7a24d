#include "Support/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace lanternfig {

namespace {

// Fetched once: looking the algorithm up by name on every call costs more
// than hashing a short text (a scan hashes one id per server).
const EVP_MD* sha256Algorithm() {
    static EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // EVP_Digest only fails on allocation failure; there is no sane way to go on.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256Algorithm(), nullptr) != 1 ||
        length != digest.size()) {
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
