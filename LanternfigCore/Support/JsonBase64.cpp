#include "Support/JsonBase64.h"

#include <array>
#include <cstring>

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

}  // namespace

char* encode(std::span<const std::uint8_t> bytes, char* out) {
    const std::uint8_t* in = bytes.data();
    std::size_t left = bytes.size();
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
    decoded.bytes.resize(text.size() / 4 * 3 + 3);
    std::uint8_t* out = decoded.bytes.data();
    auto put = [&out](std::uint32_t group) {
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
        out += 3;
    };
    for (;;) {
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
