#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lanternfig {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// Lowercase hexadecimal text of `length` bytes starting at `bytes`.
std::string hexLower(const std::uint8_t* bytes, std::size_t length);

}  // namespace lanternfig
