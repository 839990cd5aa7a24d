#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lanternfig::Base64 {

// Standard alphabet (RFC 4648 section 4), "=" padding, no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Accepts exactly what `encode` produces: a length that is a multiple of 4,
// only alphabet characters, padding only at the end, and zero bits in the
// unused low bits of the last character. Anything else (whitespace, the URL
// alphabet, missing padding) gives nothing, so one value has one encoding.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace lanternfig::Base64
