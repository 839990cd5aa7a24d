#include "Support/JsonBase64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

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

// Three bytes at a time; the vector coders leave their last few bytes here.
char* encodeScalar(const std::uint8_t* in, std::size_t left, char* out) {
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

// Groups of four characters to three bytes each; false when any character
// is not Base64 (padding included: it belongs only to the last group).
bool decodeGroups(const char* in, std::size_t count, std::uint8_t* out) {
    std::uint32_t seen = 0;
    for (; count >= 4; count -= 4, in += 4, out += 3) {
        const std::uint32_t a = sextets[static_cast<unsigned char>(in[0])], b = sextets[static_cast<unsigned char>(in[1])],
                            c = sextets[static_cast<unsigned char>(in[2])], d = sextets[static_cast<unsigned char>(in[3])];
        seen |= a | b | c | d;
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
    }
    return seen < 64;
}

// The body's last characters, by Base64::decode's rules (whole groups,
// padding only at the end, unused bits zero); the end of the bytes written
// at `out`, or null.
std::uint8_t* decodeLast(std::string_view text, std::uint8_t* out) {
    if (text.size() % 4 != 0) return nullptr;
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    const std::size_t whole = padding ? text.size() - 4 : text.size();  // characters of unpadded groups
    if (!decodeGroups(text.data(), whole, out)) return nullptr;
    out += whole / 4 * 3;
    if (padding) {
        auto sextet = [&text](std::size_t i) -> std::uint32_t { return sextets[static_cast<unsigned char>(text[i])]; };
        const std::uint32_t a = sextet(whole), b = sextet(whole + 1), c = padding == 1 ? sextet(whole + 2) : 0;
        if ((a | b | c) >= 64) return nullptr;
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6);
        // Unused low bits must be zero: "QR==" and "QQ==" would both be "A".
        if ((group & (padding == 2 ? 0xFFFFu : 0xFFu)) != 0) return nullptr;
        *out++ = static_cast<std::uint8_t>(group >> 16);
        if (padding == 1) *out++ = static_cast<std::uint8_t>(group >> 8);
    }
    return out;
}

// How far reading a body's text has got. Its characters, without the
// backslashes of "\/", are copied to a stage and decoded from there.
struct Staging {
    const char* in;      // the next character of the text
    char* out;           // the end of the staged characters
    bool quote = false;  // `in` is at the closing quote
    bool bad = false;    // a backslash that does not start "\/" was read
};

// Runs between backslashes copied whole, for machines without vector
// instructions of ours (the C library's are used), and for the last few
// characters of the text on every machine.
Staging stageScalar(Staging s, const char* end, char* outEnd) {
    // Each character read stages at most one, so the window fits the room
    // (which a vector stage may have overrun).
    if (s.in == end || s.out >= outEnd) return s;
    const std::size_t window = std::min(static_cast<std::size_t>(end - s.in), static_cast<std::size_t>(outEnd - s.out));
    const auto* quote = static_cast<const char*>(std::memchr(s.in, '"', window));
    const char* stop = quote != nullptr ? quote : s.in + window;
    while (s.in < stop) {
        const auto* backslash = static_cast<const char*>(std::memchr(s.in, '\\', static_cast<std::size_t>(stop - s.in)));
        const char* runEnd = backslash != nullptr ? backslash : stop;
        std::memcpy(s.out, s.in, static_cast<std::size_t>(runEnd - s.in));
        s.out += runEnd - s.in;
        s.in = runEnd;
        if (backslash == nullptr) break;
        // The "/" may lie just past the window, never past the quote.
        if (end - backslash < 2 || backslash[1] != '/') {
            s.bad = true;
            return s;
        }
        *s.out++ = '/';
        s.in += 2;
    }
    s.quote = quote != nullptr;
    return s;
}

// What decodeWith needs of a set of instructions: `stage` copies text while
// more than a block of it is left and the stage has room (it may write a
// block past the room's end); `decode` takes whole blocks of characters (it
// may write as many bytes as characters).
struct Scalar {
    static constexpr std::size_t block = 4;
    static Staging stage(Staging s, const char* end, char* outEnd) { return stageScalar(s, end, outEnd); }
    static bool decode(const char* in, std::size_t count, std::uint8_t* out) { return decodeGroups(in, count, out); }
};

#ifdef LANTERNFIG_BASE64_VECTORS
// Sixteen or thirty-two characters at a time with SSSE3 or AVX2 byte
// shuffles, only where the processor has them: a 32 KiB body is most of a
// tunnel frame's cost otherwise. Escapes are added and dropped by shuffles
// looked up by the mask of a vector's slashes or backslashes, eight bytes at
// a time, so that the branches do not depend on where they are.

// Shuffles that leave out the marked bytes of eight, the rest moved up in
// order: for the first eight bytes of a vector, and for the second.
constexpr auto dropMarked = [] {
    std::array<std::array<std::uint64_t, 256>, 2> table{};
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned marked = 0; marked < 256; ++marked) {
            std::uint64_t shuffle = 0x8080808080808080;  // the ends are zeros
            unsigned to = 0;
            for (unsigned i = 0; i < 8; ++i) {
                if ((marked >> i & 1) != 0) continue;
                shuffle = (shuffle & ~(0xFFull << 8 * to)) | std::uint64_t{8 * half + i} << 8 * to;
                ++to;
            }
            table[half][marked] = shuffle;
        }
    }
    return table;
}();

// Shuffles that put byte 8 (a backslash) before each marked byte of the first eight.
constexpr auto escapeMarked = [] {
    std::array<std::array<std::int8_t, 16>, 256> table{};
    for (unsigned marked = 0; marked < 256; ++marked) {
        table[marked].fill(-1);
        unsigned to = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if ((marked >> i & 1) != 0) table[marked][to++] = 8;
            table[marked][to++] = static_cast<std::int8_t>(i);
        }
    }
    return table;
}();

// How many bytes of eight are left when the marked ones are dropped, and
// how many there are when each marked one gets a backslash.
constexpr auto unmarkedCount = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned marked = 0; marked < 256; ++marked) table[marked] = static_cast<std::uint8_t>(8 - std::popcount(marked));
    return table;
}();
constexpr auto escapedCount = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned marked = 0; marked < 256; ++marked) table[marked] = static_cast<std::uint8_t>(8 + std::popcount(marked));
    return table;
}();

// The constants of both widths' arithmetic, one 16-byte lane of each.
struct Lanes {
    // Encoding: each 32-bit lane gets the three bytes it codes, arranged for the multiplies.
    static constexpr std::array<std::int8_t, 16> spread = {1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10};
    // A sextet's character is the sextet plus an offset chosen by its range.
    static constexpr std::array<std::int8_t, 16> offsets = {'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                                            '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                                            '/' - 63, 'A',      0,        0};
    // Decoding: classes by high and low nibble; a character is Base64 when
    // the two look-ups share no bit.
    static constexpr std::array<std::int8_t, 16> lowClasses = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                               0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
    static constexpr std::array<std::int8_t, 16> highClasses = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
    static constexpr std::array<std::int8_t, 16> shifts = {0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0};
    // Three bytes of each 32-bit lane, in order, to the lane's start.
    static constexpr std::array<std::int8_t, 16> pack = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1};
};

__attribute__((target("ssse3"), always_inline)) inline __m128i lane(const std::array<std::int8_t, 16>& bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

__attribute__((target("avx2"), always_inline)) inline __m256i lanes(const std::array<std::int8_t, 16>& bytes) {
    return _mm256_broadcastsi128_si256(lane(bytes));
}

// The sixteen characters of `coded` at `out`, each "/" as "\/"; returns their end.
__attribute__((target("ssse3"), always_inline)) inline char* putEscaped(__m128i coded, char* out) {
    const __m128i backslashes = _mm_set1_epi8('\\');
    const auto slashes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(coded, _mm_set1_epi8('/'))));
    const unsigned low = slashes & 0xFF, high = slashes >> 8;
    const __m128i first = _mm_shuffle_epi8(_mm_unpacklo_epi64(coded, backslashes), lane(escapeMarked[low]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
    out += escapedCount[low];
    const __m128i second = _mm_shuffle_epi8(_mm_unpackhi_epi64(coded, backslashes), lane(escapeMarked[high]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), second);
    return out + escapedCount[high];
}

// The sixteen characters of `v` less those marked in `backslashes`, at `out`
// (sixteen writable); returns their end.
__attribute__((target("ssse3"), always_inline)) inline char* dropBackslashes(__m128i v, unsigned backslashes, char* out) {
    const unsigned low = backslashes & 0xFF, high = backslashes >> 8;
    const __m128i shuffle =
        _mm_set_epi64x(static_cast<long long>(dropMarked[1][high]), static_cast<long long>(dropMarked[0][low]));
    const __m128i kept = _mm_shuffle_epi8(v, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), kept);
    out += unmarkedCount[low];
    _mm_storeh_pi(reinterpret_cast<__m64*>(out), _mm_castsi128_ps(kept));
    return out + unmarkedCount[high];
}

struct Ssse3 {
    static constexpr std::size_t block = 16;

    // Twelve bytes (of the sixteen at `in`, all readable) to sixteen characters.
    __attribute__((target("ssse3"))) static __m128i encodeTwelve(const std::uint8_t* in) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), lane(Lanes::spread));
        const __m128i t0 = _mm_and_si128(v, _mm_set1_epi32(0x0fc0fc00));
        const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
        const __m128i t2 = _mm_and_si128(v, _mm_set1_epi32(0x003f03f0));
        const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
        const __m128i indices = _mm_or_si128(t1, t3);  // one sextet per byte
        __m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51));
        const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
        range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
        return _mm_add_epi8(_mm_shuffle_epi8(lane(Lanes::offsets), range), indices);
    }

    __attribute__((target("ssse3"))) static char* encode(const std::uint8_t*& in, std::size_t& left, char* out) {
        // The load reads sixteen bytes for the twelve it codes.
        const std::uint8_t* at = in;
        std::size_t rest = left;
        for (; rest >= 16; rest -= 12, at += 12) out = putEscaped(encodeTwelve(at), out);
        in = at;
        left = rest;
        return out;
    }

    // Sixteen characters at `in` to twelve bytes at `out` (sixteen written).
    // Answers nonzero bytes where a character is not Base64.
    __attribute__((target("ssse3"))) static __m128i decodeSixteen(const char* in, std::uint8_t* out) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i mask = _mm_set1_epi8(0x2F);
        const __m128i highNibbles = _mm_and_si128(_mm_srli_epi32(v, 4), mask);
        const __m128i low = _mm_shuffle_epi8(lane(Lanes::lowClasses), _mm_and_si128(v, mask));
        const __m128i high = _mm_shuffle_epi8(lane(Lanes::highClasses), highNibbles);
        const __m128i isSlash = _mm_cmpeq_epi8(v, mask);
        v = _mm_add_epi8(v, _mm_shuffle_epi8(lane(Lanes::shifts), _mm_add_epi8(isSlash, highNibbles)));  // sextets
        const __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, lane(Lanes::pack)));
        return _mm_and_si128(low, high);
    }

    __attribute__((target("ssse3"))) static bool decode(const char* in, std::size_t count, std::uint8_t* out) {
        __m128i invalid = _mm_setzero_si128();
        for (; count >= 16; count -= 16, in += 16, out += 12) invalid = _mm_or_si128(invalid, decodeSixteen(in, out));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(invalid, _mm_setzero_si128())) == 0xFFFF;
    }

    __attribute__((target("ssse3"))) static Staging stage(Staging s, const char* end, char* outEnd) {
        __m128i lone = _mm_setzero_si128();  // backslashes before anything but "/"
        for (; end - s.in > 16 && s.out < outEnd; s.in += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.in));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.in + 1));
            const __m128i backslashes = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
            const __m128i unescaping = _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('/')), backslashes);
            const auto marked = static_cast<unsigned>(_mm_movemask_epi8(backslashes));
            const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
            if (quotes != 0) {
                const int at = std::countr_zero(quotes);
                const unsigned before = (1u << at) - 1;
                dropBackslashes(v, marked & before, s.out);
                s.out += at - std::popcount(marked & before);
                s.in += at;
                s.quote = true;
                s.bad = _mm_movemask_epi8(lone) != 0 || (_mm_movemask_epi8(unescaping) & before) != 0;
                return s;
            }
            lone = _mm_or_si128(lone, unescaping);
            s.out = dropBackslashes(v, marked, s.out);
        }
        s.bad = _mm_movemask_epi8(lone) != 0;
        return s;
    }
};

struct Avx2 {
    static constexpr std::size_t block = 32;

    // Twenty-four bytes (of the twenty-eight at `in`, all readable) to thirty-two characters.
    __attribute__((target("avx2"))) static __m256i encodeTwentyFour(const std::uint8_t* in) {
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
        const __m256i v = _mm256_shuffle_epi8(bytes, lanes(Lanes::spread));
        const __m256i t0 = _mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00));
        const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
        const __m256i t2 = _mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0));
        const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
        const __m256i indices = _mm256_or_si256(t1, t3);
        __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
        const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
        range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
        return _mm256_add_epi8(_mm256_shuffle_epi8(lanes(Lanes::offsets), range), indices);
    }

    __attribute__((target("avx2"))) static char* encode(const std::uint8_t*& in, std::size_t& left, char* out) {
        const std::uint8_t* at = in;
        std::size_t rest = left;
        for (; rest >= 28; rest -= 24, at += 24) {
            const __m256i coded = encodeTwentyFour(at);
            out = putEscaped(_mm256_castsi256_si128(coded), out);
            out = putEscaped(_mm256_extracti128_si256(coded, 1), out);
        }
        in = at;
        left = rest;
        return out;
    }

    // Thirty-two characters at `in` to twenty-four bytes at `out` (thirty-two
    // written). Answers nonzero bytes where a character is not Base64.
    __attribute__((target("avx2"))) static __m256i decodeThirtyTwo(const char* in, std::uint8_t* out) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i mask = _mm256_set1_epi8(0x2F);
        const __m256i highNibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask);
        const __m256i low = _mm256_shuffle_epi8(lanes(Lanes::lowClasses), _mm256_and_si256(v, mask));
        const __m256i high = _mm256_shuffle_epi8(lanes(Lanes::highClasses), highNibbles);
        const __m256i isSlash = _mm256_cmpeq_epi8(v, mask);
        v = _mm256_add_epi8(v, _mm256_shuffle_epi8(lanes(Lanes::shifts), _mm256_add_epi8(isSlash, highNibbles)));
        const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i packed = _mm256_shuffle_epi8(groups, lanes(Lanes::pack));  // twelve bytes at each lane's start
        const __m256i bytes = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        return _mm256_and_si256(low, high);
    }

    __attribute__((target("avx2"))) static bool decode(const char* in, std::size_t count, std::uint8_t* out) {
        __m256i invalid = _mm256_setzero_si256();
        for (; count >= 32; count -= 32, in += 32, out += 24) invalid = _mm256_or_si256(invalid, decodeThirtyTwo(in, out));
        return _mm256_testz_si256(invalid, invalid) != 0;
    }

    __attribute__((target("avx2"))) static Staging stage(Staging s, const char* end, char* outEnd) {
        __m256i lone = _mm256_setzero_si256();  // backslashes before anything but "/"
        for (; end - s.in > 32 && s.out < outEnd; s.in += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.in));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.in + 1));
            const __m256i backslashes = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
            const __m256i unescaping = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('/')), backslashes);
            const auto marked = static_cast<unsigned>(_mm256_movemask_epi8(backslashes));
            const auto quotes = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))));
            if (quotes != 0) {
                const int at = std::countr_zero(quotes);
                const unsigned before = (1u << at) - 1;
                const unsigned kept = marked & before;
                dropBackslashes(_mm256_extracti128_si256(v, 1), kept >> 16,
                                dropBackslashes(_mm256_castsi256_si128(v), kept & 0xFFFF, s.out));
                s.out += at - std::popcount(kept);
                s.in += at;
                s.quote = true;
                s.bad = !_mm256_testz_si256(lone, lone) ||
                        (static_cast<unsigned>(_mm256_movemask_epi8(unescaping)) & before) != 0;
                return s;
            }
            lone = _mm256_or_si256(lone, unescaping);
            s.out = dropBackslashes(_mm256_castsi256_si128(v), marked & 0xFFFF, s.out);
            s.out = dropBackslashes(_mm256_extracti128_si256(v, 1), marked >> 16, s.out);
        }
        s.bad = !_mm256_testz_si256(lone, lone);
        return s;
    }
};

// Sextets by character for a two-table byte permute: the 128 ASCII
// characters, 0x80 for those that are not Base64.
constexpr auto sextetsOfAscii = [] {
    std::array<std::int8_t, 128> table{};
    for (std::size_t c = 0; c < 128; ++c) table[c] = static_cast<std::int8_t>(sextets[c] == notBase64 ? 0x80 : sextets[c]);
    return table;
}();

// Where each 32-bit lane of 64 bytes finds the three bytes it codes,
// arranged for the encoding's multishift; and where the decoding finds each
// lane's three bytes after its multiplies.
constexpr auto spreadGroups = [] {
    std::array<std::int8_t, 64> table{};
    for (int lane = 0; lane < 16; ++lane) {
        for (int i = 0; i < 4; ++i) table[4 * lane + i] = static_cast<std::int8_t>(3 * lane + Lanes::spread[i]);
    }
    return table;
}();
constexpr auto packGroups = [] {
    std::array<std::int8_t, 64> table{};
    for (int to = 0; to < 48; ++to) table[to] = static_cast<std::int8_t>(4 * (to / 3) + 2 - to % 3);
    return table;
}();

#define LANTERNFIG_AVX512 "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt"

// Sixty-four characters at a time, with the byte compress and expand of
// AVX-512 (VBMI2) for the escapes.
struct Avx512 {
    static constexpr std::size_t block = 64;

    __attribute__((target(LANTERNFIG_AVX512), always_inline)) static __m512i table(const void* bytes) {
        return _mm512_loadu_si512(bytes);
    }

    // The unmasked forms of these leave a value undefined, which g++ 12
    // warns of; with every lane chosen the masked forms are the same instructions.
    static constexpr __mmask64 every = ~__mmask64{0};

    __attribute__((target(LANTERNFIG_AVX512))) static char* encode(const std::uint8_t*& in, std::size_t& left, char* out) {
        const __m512i backslashes = _mm512_set1_epi8('\\');
        const __m512i characters = table(alphabet.data());
        const std::uint8_t* at = in;
        std::size_t rest = left;
        // The load reads sixty-four bytes for the forty-eight it codes.
        for (; rest >= 64; rest -= 48, at += 48) {
            const __m512i groups = _mm512_maskz_permutexvar_epi8(every, table(spreadGroups.data()), _mm512_loadu_si512(at));
            const __m512i indices = _mm512_maskz_multishift_epi64_epi8(every, _mm512_set1_epi64(0x3036242a1016040a), groups);
            const __m512i coded = _mm512_maskz_permutexvar_epi8(every, indices, characters);
            const __mmask64 slashes = _mm512_cmpeq_epi8_mask(coded, _mm512_set1_epi8('/'));
            // Each half's characters go where a mask of its written form has
            // them; a "/" takes two places, the first a backslash.
            for (int half = 0; half < 2; ++half) {
                const std::uint64_t marked = _pdep_u64(slashes >> 32 * half, 0x5555555555555555);
                const std::uint64_t places = _pext_u64(~marked, 0x5555555555555555 | marked << 1);
                const __m512i from = half == 0 ? coded : _mm512_maskz_shuffle_i64x2(0xFF, coded, coded, 0xEE);
                _mm512_storeu_si512(out, _mm512_mask_expand_epi8(backslashes, places, from));
                out += 32 + _mm_popcnt_u64(slashes >> 32 * half & 0xFFFFFFFF);
            }
        }
        in = at;
        left = rest;
        return out;
    }

    __attribute__((target(LANTERNFIG_AVX512))) static bool decode(const char* in, std::size_t count, std::uint8_t* out) {
        const __m512i low = table(sextetsOfAscii.data()), high = table(sextetsOfAscii.data() + 64);
        __m512i seen = _mm512_setzero_si512();  // sign bits of characters and sextets
        for (; count >= 64; count -= 64, in += 64, out += 48) {
            const __m512i v = _mm512_loadu_si512(in);
            const __m512i sextets = _mm512_permutex2var_epi8(low, v, high);
            seen = _mm512_ternarylogic_epi32(seen, v, sextets, 0xFE);  // or of the three
            const __m512i pairs = _mm512_maddubs_epi16(sextets, _mm512_set1_epi32(0x01400140));
            const __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
            _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(every, table(packGroups.data()), groups));
        }
        return _mm512_movepi8_mask(seen) == 0;
    }

    __attribute__((target(LANTERNFIG_AVX512))) static Staging stage(Staging s, const char* end, char* outEnd) {
        __mmask64 lone = 0;  // backslashes before anything but "/"
        for (; end - s.in > 64 && s.out < outEnd; s.in += 64) {
            const __m512i v = _mm512_loadu_si512(s.in);
            const __mmask64 backslashes = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
            const __mmask64 unescaping =
                _mm512_mask_cmpneq_epi8_mask(backslashes, _mm512_loadu_si512(s.in + 1), _mm512_set1_epi8('/'));
            const __mmask64 quotes = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
            if (quotes != 0) {
                const int at = std::countr_zero(quotes);
                const std::uint64_t before = (std::uint64_t{1} << at) - 1;
                _mm512_storeu_si512(s.out, _mm512_maskz_compress_epi8(~backslashes, v));
                s.out += at - std::popcount(backslashes & before);
                s.in += at;
                s.quote = true;
                s.bad = lone != 0 || (unescaping & before) != 0;
                return s;
            }
            lone |= unescaping;
            _mm512_storeu_si512(s.out, _mm512_maskz_compress_epi8(~backslashes, v));
            s.out += 64 - std::popcount(backslashes);
        }
        s.bad = lone != 0;
        return s;
    }
};
#undef LANTERNFIG_AVX512
#endif

// Room past the ends of the stage and of the bytes for whole-vector writes.
constexpr std::size_t spare = 64;

// The bytes are decoded here, so that no call pays for clearing them before
// they are written, and copied out at their exact size.
thread_local std::vector<std::uint8_t> decodedBytes;

template <typename Path>
std::optional<Decoded> decodeWith(std::string_view text) {
    // A tile of text at a time is staged and decoded while it is in the
    // processor's nearest cache.
    constexpr std::size_t tile = 4096;
    std::array<char, tile + spare> stage;
    std::vector<std::uint8_t>& bytes = decodedBytes;
    std::size_t decoded = 0;
    const char* const end = text.data() + text.size();
    Staging s{text.data(), stage.data()};
    for (;;) {
        s = Path::stage(s, end, stage.data() + tile);
        if (!s.quote && !s.bad && static_cast<std::size_t>(end - s.in) <= Path::block) {
            s = stageScalar(s, end, stage.data() + tile);  // the text's last few characters
        }
        if (s.bad || (!s.quote && s.in == end)) return std::nullopt;
        // Whole blocks, but not the last group while it may be a padded one.
        const auto staged = static_cast<std::size_t>(s.out - stage.data());
        const std::size_t whole = staged < 4 ? 0 : (staged - 4) / Path::block * Path::block;
        const std::size_t room = decoded + staged + spare;
        if (bytes.size() < room) bytes.resize(std::max(room, 2 * bytes.size()));
        if (!Path::decode(stage.data(), whole, bytes.data() + decoded)) return std::nullopt;
        decoded += whole / 4 * 3;
        if (s.quote) {
            std::uint8_t* last = decodeLast({stage.data() + whole, staged - whole}, bytes.data() + decoded);
            if (last == nullptr) return std::nullopt;
            Decoded result;
            result.bytes.assign(bytes.data(), last);
            result.length = static_cast<std::size_t>(s.in - text.data());
            return result;
        }
        std::memmove(stage.data(), stage.data() + whole, staged - whole);
        s.out = stage.data() + (staged - whole);
    }
}

}  // namespace

Instructions bestInstructions() {
#ifdef LANTERNFIG_BASE64_VECTORS
    static const Instructions best = [] {
        if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
            __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2")) {
            return Instructions::avx512;
        }
        if (__builtin_cpu_supports("avx2")) return Instructions::avx2;
        return __builtin_cpu_supports("ssse3") ? Instructions::ssse3 : Instructions::scalar;
    }();
    return best;
#else
    return Instructions::scalar;
#endif
}

std::string_view nameOf(Instructions instructions) {
    switch (instructions) {
    case Instructions::scalar:
        return "scalar";
    case Instructions::ssse3:
        return "SSSE3";
    case Instructions::avx2:
        return "AVX2";
    case Instructions::avx512:
        return "AVX-512";
    }
    return "?";
}

char* encode(std::span<const std::uint8_t> bytes, char* out) { return encode(bytes, out, bestInstructions()); }

std::string_view encodeToBuffer(std::span<const std::uint8_t> bytes) {
    thread_local std::vector<char> buffer;
    const std::size_t room = maxEncodedSize(bytes.size());
    // Sized for the worst case once, never cleared again; a large body's room
    // is not kept for good by a thread that coded it once.
    if (buffer.size() > 4 * maxEncodedSize(64 * 1024) && room < buffer.size()) std::vector<char>().swap(buffer);
    if (buffer.size() < room) buffer.resize(room);
    const char* end = encode(bytes, buffer.data());
    return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

char* encode(std::span<const std::uint8_t> bytes, char* out, Instructions instructions) {
    const std::uint8_t* in = bytes.data();
    std::size_t left = bytes.size();
#ifdef LANTERNFIG_BASE64_VECTORS
    instructions = std::min(instructions, bestInstructions());
    if (instructions == Instructions::avx512) out = Avx512::encode(in, left, out);
    if (instructions >= Instructions::avx2) out = Avx2::encode(in, left, out);
    if (instructions >= Instructions::ssse3) out = Ssse3::encode(in, left, out);
#else
    (void)instructions;
#endif
    return encodeScalar(in, left, out);
}

std::optional<Decoded> decodeUntilQuote(std::string_view text) { return decodeUntilQuote(text, bestInstructions()); }

std::optional<Decoded> decodeUntilQuote(std::string_view text, Instructions instructions) {
#ifdef LANTERNFIG_BASE64_VECTORS
    switch (std::min(instructions, bestInstructions())) {
    case Instructions::avx512:
        return decodeWith<Avx512>(text);
    case Instructions::avx2:
        return decodeWith<Avx2>(text);
    case Instructions::ssse3:
        return decodeWith<Ssse3>(text);
    case Instructions::scalar:
        break;
    }
#else
    (void)instructions;
#endif
    return decodeWith<Scalar>(text);
}

}  // namespace lanternfig::JsonBase64
