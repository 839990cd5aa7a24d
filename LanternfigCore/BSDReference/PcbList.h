#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "SocketTable/RawListener.h"
#include "SocketTable/SocketTableError.h"

// Kept as the reference for the BSD kernels: built, tested on fixtures and
// fuzzed, but Linux reads its table through SocketTable/ instead.
namespace lanternfig::BSDReference {

// The BSD kernel's "pcblist_n" table bytes: the listening sockets in stream
// order. Throws SocketTableError `malformed` with a fixed message naming the
// bad value; a malformed stream gives no partial list.
std::vector<RawListener> parsePcbList(std::span<const std::uint8_t> buffer);

}  // namespace lanternfig::BSDReference
