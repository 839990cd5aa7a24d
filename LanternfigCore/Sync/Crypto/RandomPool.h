#pragma once

#include <cstddef>
#include <cstdint>

// Small random values (nonces, envelope ids) drawn from RAND_bytes in
// batches: one call costs about as much as encrypting 10 KiB, which a value
// per tunnel frame cannot afford. Each thread has its own pool; each byte is
// handed out once and wiped from the pool. A forked child starts with its
// parent's copy of every pool, so a fork moves the generation on and each
// pool refills before its next draw, or parent and child would hand out the
// same values.
namespace lanternfig::RandomPool {

// Fills `count` bytes; false when the random source failed. Draws larger than
// the pool go to RAND_bytes directly.
bool draw(std::uint8_t* out, std::size_t count);

}  // namespace lanternfig::RandomPool
