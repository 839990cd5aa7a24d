#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Processes/ArgumentVector.h"

namespace lanternfig::BSDReference {

// The BSD kernels' KERN_PROCARGS2 area, kept as a reference: built, tested on
// fixtures and fuzzed; Linux reads /proc/PID/cmdline instead.

// Reads a BSD-style process argument area: a 32-bit argc in host byte order,
// the executable path up to a NUL, NUL padding, then argc NUL-terminated
// arguments (the environment that follows is not read). Nothing for an area of
// 4 bytes or fewer or an argc outside 0...4095; fewer arguments than argc is
// not an error. Invalid UTF-8 becomes U+FFFD.
std::optional<ArgumentVector> parseProcArgs(std::span<const std::uint8_t> area);

}  // namespace lanternfig::BSDReference
