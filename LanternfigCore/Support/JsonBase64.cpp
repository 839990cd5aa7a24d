#include "Support/JsonBase64.h"

#include <array>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#define LANTERNFIG_BASE64_VECTORS 1
#endif

namespace lanternfig::JsonBase64 {
namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t notBase64 = 0xFF;
constexpr std::uint32_t slash = 63;  // the sextet written "/"

// Two characters for every 12 bits: a group of three bytes is two look-ups.
constexpr auto pairs = [] {
    std::array<char, 2 * 4096> table{};
    for (std::size_t i = 0; i < 4096; ++i) {
        table[2 * i] = alphabet[i >> 6];
        table[2 * i + 1] = alphabet[i & 63];
    }
    return table;
}();

constexpr auto sextets = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(notBase64);
    for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}();

char* putSextet(std::uint32_t sextet, char* out) {
    if (sextet == slash) *out++ = '\\';
    *out++ = alphabet[sextet];
    return out;
}

#ifdef LANTERNFIG_BASE64_VECTORS
// Sixteen characters at a time with SSSE3 byte shuffles: a 32 KiB body is
// most of a tunnel frame's cost otherwise. Only used where the processor has
// them; the scalar code above and below gives the same characters.
bool hasVectors() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Twelve bytes (of the sixteen at `in`, all readable) to sixteen characters.
__attribute__((target("ssse3"))) __m128i encodeTwelve(const std::uint8_t* in) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Each 32-bit lane gets the three bytes it codes, arranged for the multiplies.
    v = _mm_shuffle_epi8(v, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    const __m128i t0 = _mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    const __m128i t2 = _mm_and_si128(v, _mm_set1_epi32(0x003f03f0));
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    const __m128i indices = _mm_or_si128(t1, t3);  // one sextet per byte
    // Sextet to character: an offset chosen by the sextet's range.
    __m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, range), indices);
}

// Shuffles that move a vector's bytes from the k-th on to its start.
constexpr auto dropFirst = [] {
    std::array<std::array<std::int8_t, 16>, 16> masks{};
    for (int k = 0; k < 16; ++k) {
        for (int i = 0; i < 16; ++i) masks[k][i] = static_cast<std::int8_t>(i + k < 16 ? i + k : -1);
    }
    return masks;
}();

__attribute__((target("ssse3"))) char* encodeVectors(const std::uint8_t*& in, std::size_t& left, char* out) {
    // The load reads sixteen bytes for the twelve it codes.
    for (; left >= 16; left -= 12, in += 12) {
        const __m128i coded = encodeTwelve(in);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), coded);
        unsigned slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(coded, _mm_set1_epi8('/'))));
        if (slashes == 0) {
            out += 16;
            continue;
        }
        // Each "/" gets its backslash, and the rest is written again behind it.
        int from = 0;
        for (; slashes != 0; slashes &= slashes - 1) {
            const int at = __builtin_ctz(slashes);
            out += at - from;
            *out++ = '\\';
            from = at;
            const __m128i rest = _mm_shuffle_epi8(coded, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dropFirst[from].data())));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), rest);
        }
        out += 16 - from;
    }
    return out;
}

// Sixteen characters at `in` to twelve bytes at `out` (sixteen writable).
// Answers a bit for each character that is not Base64 (none: all written).
__attribute__((target("ssse3"))) unsigned decodeSixteen(const char* in, std::uint8_t* out) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // Classes by high and low nibble: a character is valid when the two
    // look-ups share no bit.
    const __m128i lowTable = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                           0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i highTable = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10);
    const __m128i shifts = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i mask = _mm_set1_epi8(0x2F);
    const __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(v, 4), mask);
    const __m128i low = _mm_shuffle_epi8(lowTable, _mm_and_si128(v, mask));
    const __m128i high = _mm_shuffle_epi8(highTable, highNibbles);
    const auto invalid = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_and_si128(low, high), _mm_setzero_si128())));
    if (invalid != 0) return invalid;
    const __m128i isSlash = _mm_cmpeq_epi8(v, mask);
    v = _mm_add_epi8(v, _mm_shuffle_epi8(shifts, _mm_add_epi8(isSlash, highNibbles)));  // sextets
    const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    return 0;
}
#endif

}  // namespace

char* encode(std::span<const std::uint8_t> bytes, char* out) {
    const std::uint8_t* in = bytes.data();
    std::size_t left = bytes.size();
#ifdef LANTERNFIG_BASE64_VECTORS
    if (hasVectors()) out = encodeVectors(in, left, out);
#endif
    for (; left >= 3; left -= 3, in += 3) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        const bool anySlash = ((v >> 18) & 63) == slash || ((v >> 12) & 63) == slash || ((v >> 6) & 63) == slash ||
                              (v & 63) == slash;
        if (!anySlash) {
            std::memcpy(out, &pairs[2 * (v >> 12)], 2);
            std::memcpy(out + 2, &pairs[2 * (v & 0xFFF)], 2);
            out += 4;
            continue;
        }
        for (int shift = 18; shift >= 0; shift -= 6) out = putSextet((v >> shift) & 63, out);
    }
    if (left > 0) {
        const std::uint32_t v = (std::uint32_t{in[0]} << 16) | (left == 2 ? std::uint32_t{in[1]} << 8 : 0);
        out = putSextet(v >> 18, out);
        out = putSextet((v >> 12) & 63, out);
        if (left == 2) {
            out = putSextet((v >> 6) & 63, out);
        } else {
            *out++ = '=';
        }
        *out++ = '=';
    }
    return out;
}

namespace {

// Base64::decode's rules (whole groups, padding only at the end, unused bits
// zero), into `out`; false for anything else.
bool decodeCanonical(std::string_view text, std::vector<std::uint8_t>& out) {
    if (text.size() % 4 != 0) return false;
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    const std::size_t whole = padding ? text.size() - 4 : text.size();  // characters of unpadded groups
    // Room for a whole last write of sixteen.
    out.resize(text.size() / 4 * 3 + 16);
    std::uint8_t* o = out.data();
    std::size_t at = 0;
#ifdef LANTERNFIG_BASE64_VECTORS
    if (hasVectors()) {
        for (; at + 16 <= whole; at += 16, o += 12) {
            if (decodeSixteen(text.data() + at, o) != 0) return false;
        }
    }
#endif
    auto sextet = [&text](std::size_t i) -> std::uint32_t { return sextets[static_cast<unsigned char>(text[i])]; };
    for (; at < whole; at += 4, o += 3) {
        const std::uint32_t a = sextet(at), b = sextet(at + 1), c = sextet(at + 2), d = sextet(at + 3);
        if ((a | b | c | d) >= 64) return false;
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<std::uint8_t>(group >> 16);
        o[1] = static_cast<std::uint8_t>(group >> 8);
        o[2] = static_cast<std::uint8_t>(group);
    }
    if (padding) {
        const std::uint32_t a = sextet(at), b = sextet(at + 1), c = padding == 1 ? sextet(at + 2) : 0;
        if ((a | b | c) >= 64) return false;
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6);
        // Unused low bits must be zero: "QR==" and "QQ==" would both be "A".
        if ((group & (padding == 2 ? 0xFFFFu : 0xFFu)) != 0) return false;
        *o++ = static_cast<std::uint8_t>(group >> 16);
        if (padding == 1) *o++ = static_cast<std::uint8_t>(group >> 8);
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

}  // namespace

std::optional<Decoded> decodeUntilQuote(std::string_view text) {
    const std::size_t quote = text.find('"');
    if (quote == std::string_view::npos) return std::nullopt;
    std::string_view base64 = text.substr(0, quote);
    // "\/" is the one escape the body's text has: taken out first, so the
    // Base64 is read in long runs. (An escaped quote leaves a backslash at the
    // end here, and fails.)
    thread_local std::string unescaped;
    if (base64.find('\\') != std::string_view::npos) {
        unescaped.clear();
        for (std::size_t at = 0;;) {
            const std::size_t escape = base64.find('\\', at);
            unescaped.append(base64.substr(at, escape - at));
            if (escape == std::string_view::npos) break;
            if (escape + 1 >= base64.size() || base64[escape + 1] != '/') return std::nullopt;
            unescaped.push_back('/');
            at = escape + 2;
        }
        base64 = unescaped;
    }
    Decoded decoded;
    if (!decodeCanonical(base64, decoded.bytes)) return std::nullopt;
    decoded.length = quote;
    return decoded;
}

}  // namespace lanternfig::JsonBase64
