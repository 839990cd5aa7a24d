#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Bytes as the sync coding writes them inside a JSON string: standard Base64
// with "=" padding, every "/" escaped as "\/". Coded straight between bytes
// and text, for bodies large enough that going through a JSON tree and a
// separate Base64 string would cost more than the rest of the message.
namespace lanternfig::JsonBase64 {

// The processor instructions the coding may use (`avx512`: with its byte
// permutes, VBMI and VBMI2). Each gives the same results; the functions
// without this argument use the best the processor has, and a set it lacks
// is taken as the best it has.
enum class Instructions { scalar, ssse3, avx2, avx512 };
Instructions bestInstructions();
std::string_view nameOf(Instructions instructions);  // "AVX2"

// Room `encode` needs for so many bytes: every character a "\/", and some
// to spare for writes of several characters at once.
constexpr std::size_t maxEncodedSize(std::size_t bytes) { return (bytes + 2) / 3 * 8 + 32; }

// Writes the string's contents (no quotes) at `out`, which holds at least
// maxEncodedSize(bytes.size()) characters (those past the end it returns
// may be written too); returns the end of the string.
char* encode(std::span<const std::uint8_t> bytes, char* out);
char* encode(std::span<const std::uint8_t> bytes, char* out, Instructions instructions);
// The same characters in a buffer this thread keeps, valid until the thread's
// next call: for a caller that copies them where they go at their real
// length, rather than clear and hold the worst case's room there.
std::string_view encodeToBuffer(std::span<const std::uint8_t> bytes);

struct Decoded {
    std::vector<std::uint8_t> bytes;
    std::size_t length = 0;  // characters read, up to (not including) the closing quote
};

// Reads the contents of a JSON string up to its closing quote. Takes only the
// canonical form: Base64 that Base64::decode accepts, where "/" may also be
// written "\/". Nothing for anything else (another escape, bad Base64, no
// closing quote), which a caller then reads the general way.
std::optional<Decoded> decodeUntilQuote(std::string_view text);
std::optional<Decoded> decodeUntilQuote(std::string_view text, Instructions instructions);

}  // namespace lanternfig::JsonBase64
