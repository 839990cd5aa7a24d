#pragma once

#include <chrono>
#include <cstddef>

// Memory given back to the system after a large release. The C library's
// allocator keeps what is freed in its arenas for later use, so a process
// that once held a lot for a while (a tunnel upload to a server that stopped
// reading) would stay that large long after it let go. Whoever lets go of
// much says so here; once enough has gone, the allocator's free memory is
// handed back. That walks every arena, so it never runs on the thread that
// released: a thread of its own does it, at most once per minInterval
// (TrimSchedule).
namespace lanternfig::MemoryReturn {

inline constexpr std::size_t threshold = 8 * 1024 * 1024;
inline constexpr std::chrono::milliseconds settle{500};
inline constexpr std::chrono::seconds minInterval{2};

// `bytes`, held for a while, were let go. From any thread; never waits.
void released(std::size_t bytes);

// Trims done so far by this process.
std::size_t trims();

}  // namespace lanternfig::MemoryReturn
