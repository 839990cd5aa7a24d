#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lanternfig {

// What a process was started with: the executable as the kernel recorded it
// and the argument vector (argument 0 is the program as invoked).
struct ArgumentVector {
    std::string executablePath;
    std::vector<std::string> arguments;

    bool operator==(const ArgumentVector&) const = default;
};

// Reads a BSD-style process argument area: a 32-bit argc in host byte order,
// the executable path up to a NUL, NUL padding, then argc NUL-terminated
// arguments (the environment that follows is not read). Nothing for an area of
// 4 bytes or fewer or an argc outside 0...4095; fewer arguments than argc is
// not an error. Invalid UTF-8 becomes U+FFFD.
std::optional<ArgumentVector> parseProcArgs(std::span<const std::uint8_t> area);

}  // namespace lanternfig
