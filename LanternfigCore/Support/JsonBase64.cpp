#include "Support/JsonBase64.h"

#include <array>
#include <cstring>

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

__attribute__((target("ssse3"))) char* encodeVectors(const std::uint8_t*& in, std::size_t& left, char* out) {
    alignas(16) char chars[32] = {};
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
        _mm_store_si128(reinterpret_cast<__m128i*>(chars), coded);
        int from = 0;
        for (; slashes != 0; slashes &= slashes - 1) {
            const int at = __builtin_ctz(slashes);
            out += at - from;
            *out++ = '\\';
            from = at;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + from)));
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

std::optional<Decoded> decodeUntilQuote(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    Decoded decoded;
    // Room for a whole last write of sixteen.
    decoded.bytes.resize(text.size() / 4 * 3 + 16);
    std::uint8_t* out = decoded.bytes.data();
    auto put = [&out](std::uint32_t group) {
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
        out += 3;
    };
#ifdef LANTERNFIG_BASE64_VECTORS
    const bool vectors = hasVectors();
    // Up to where the groups are read one by one: past the character that
    // stopped the last sixteen (an escape, most often).
    const char* singly = p;
#endif
    for (;;) {
#ifdef LANTERNFIG_BASE64_VECTORS
        if (vectors && p >= singly && end - p >= 16) {
            const unsigned invalid = decodeSixteen(p, out);
            if (invalid == 0) {
                p += 16;
                out += 12;
                continue;
            }
            singly = p + __builtin_ctz(invalid) + 1;
        }
#endif
        if (end - p >= 4) {
            const std::uint32_t a = sextets[static_cast<unsigned char>(p[0])];
            const std::uint32_t b = sextets[static_cast<unsigned char>(p[1])];
            const std::uint32_t c = sextets[static_cast<unsigned char>(p[2])];
            const std::uint32_t d = sextets[static_cast<unsigned char>(p[3])];
            if ((a | b | c | d) < 64) {
                put((a << 18) | (b << 12) | (c << 6) | d);
                p += 4;
                continue;
            }
        }
        // A group with an escape, the padding or the closing quote in it.
        std::uint32_t group = 0;
        int count = 0;
        while (count < 4 && p < end) {
            if (*p == '\\') {
                if (end - p < 2 || p[1] != '/') return std::nullopt;
                group = (group << 6) | slash;
                p += 2;
            } else {
                const std::uint8_t sextet = sextets[static_cast<unsigned char>(*p)];
                if (sextet == notBase64) break;
                group = (group << 6) | sextet;
                p += 1;
            }
            ++count;
        }
        if (count == 4) {
            put(group);
            continue;
        }
        if (p == end) return std::nullopt;
        if (*p == '"') {
            if (count != 0) return std::nullopt;
            break;
        }
        // Padding ends the text: "xx==" or "xxx=", unused low bits zero (one
        // value, one spelling).
        if (count == 2 && end - p >= 3 && p[0] == '=' && p[1] == '=' && p[2] == '"' && (group & 0xF) == 0) {
            *out++ = static_cast<std::uint8_t>(group >> 4);
            p += 2;
            break;
        }
        if (count == 3 && end - p >= 2 && p[0] == '=' && p[1] == '"' && (group & 0x3) == 0) {
            *out++ = static_cast<std::uint8_t>(group >> 10);
            *out++ = static_cast<std::uint8_t>(group >> 2);
            p += 1;
            break;
        }
        return std::nullopt;
    }
    decoded.bytes.resize(static_cast<std::size_t>(out - decoded.bytes.data()));
    decoded.length = static_cast<std::size_t>(p - text.data());
    return decoded;
}

}  // namespace lanternfig::JsonBase64
