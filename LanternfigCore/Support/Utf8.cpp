#include "Support/Utf8.h"

#include <cstdint>

namespace lanternfig {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when the bytes
// there are ill-formed; `consumed` is then the length of the maximal subpart
// (at least 1) that one U+FFFD stands for.
std::size_t wellFormedLength(std::string_view s, std::size_t i, std::size_t& consumed) {
    auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = at(i);
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead < 0x80) return consumed = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        consumed = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        const std::uint8_t c = at(i + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) break;
    }
    consumed = k;
    return k == need + 1 ? k : 0;
}

}  // namespace

std::string decodeUtf8Lenient(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        if (wellFormedLength(bytes, i, consumed) != 0) {
            out.append(bytes.substr(i, consumed));
        } else {
            out.append(replacement);
        }
        i += consumed;
    }
    return out;
}

}  // namespace lanternfig
