#pragma once

// Bytes in which every 8-byte word holds its own offset in the stream, so
// that a byte lost, repeated or moved anywhere shows where it happened. Made
// a word at a time: tests build without optimisation, and a stream of
// hundreds of MiB is made and checked here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lanternfig::testing::OffsetPattern {

// The `count` bytes of the stream from offset `from` on.
inline void fill(std::uint64_t from, std::uint8_t* out, std::size_t count) {
    std::uint64_t word = from / 8 * 8;
    std::size_t done = 0;
    while (done < count) {
        std::uint8_t bytes[8];
        std::memcpy(bytes, &word, sizeof bytes);
        const std::size_t skip = static_cast<std::size_t>(from + done - word);
        const std::size_t n = std::min<std::size_t>(8 - skip, count - done);
        std::memcpy(out + done, bytes + skip, n);
        done += n;
        word += 8;
    }
}

inline std::vector<std::uint8_t> bytes(std::uint64_t from, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    fill(from, out.data(), count);
    return out;
}

// Where `data`, read from offset `from` on, first differs from the stream,
// counted from `data`'s start; `count` when it does not.
inline std::size_t firstDifference(std::uint64_t from, const void* data, std::size_t count) {
    const auto* given = static_cast<const std::uint8_t*>(data);
    std::vector<std::uint8_t> expected(64 * 1024);
    for (std::size_t at = 0; at < count; at += expected.size()) {
        const std::size_t n = std::min(expected.size(), count - at);
        fill(from + at, expected.data(), n);
        if (std::memcmp(given + at, expected.data(), n) == 0) continue;
        return at + static_cast<std::size_t>(std::mismatch(given + at, given + at + n, expected.data()).first -
                                             (given + at));
    }
    return count;
}

}  // namespace lanternfig::testing::OffsetPattern
