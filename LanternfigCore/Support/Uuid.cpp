/*
 * Converts UUIDs between their 36-character text and 16 raw bytes, and makes random ones. Parsing
 * and printing place the hyphens at the same spots, so printed text parses back to the same bytes,
 * while lower-case input comes out in upper case.
 */
#include "Support/Uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace lanternfig {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Positions in the text, hyphens counted: the groups of 8, 4, 4, 4 and 12 digits put them at 8,
// 13, 18 and 23.
bool hyphenAt(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // With the length fixed at 36, the loop fills exactly 16 bytes and the look-ahead to `i + 1`
    // stays inside the text.
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (hyphenAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0 || hyphenAt(i + 1)) return std::nullopt;
        // Two digits make one byte: "4f" gives 4 * 16 + 15 = 0x4F.
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

Uuid Uuid::random() {
    Uuid uuid;
    if (RAND_bytes(uuid.bytes.data(), static_cast<int>(uuid.bytes.size())) != 1) {
        throw std::runtime_error("RAND_bytes(uuid) failed");
    }
    // Only the top four bits change: 0xAB becomes 0x4B.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return uuid;
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace lanternfig
