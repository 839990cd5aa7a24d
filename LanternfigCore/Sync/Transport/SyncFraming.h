#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The frames of the local sync connection: a 4-byte big-endian length N, then
// N bytes of the JSON text of one envelope, frames back to back. No magic,
// version or checksum.
namespace lanternfig::SyncFraming {

inline constexpr std::size_t headerBytes = 4;
// The largest body a frame may carry (1 MiB exactly): bounds what one peer's
// frame can make the reader allocate.
inline constexpr std::size_t maxBodyBytes = 1'048'576;

// What the bytes at the start of a buffer hold.
struct FrameScan {
    enum class Kind {
        incomplete,  // `needed` bytes in all must be buffered before the frame is known
        frame,       // a whole frame: its body is at [headerBytes, headerBytes + bodyLength)
        refused,     // the header announces 0 or more than maxBodyBytes: the stream is unusable
    };
    Kind kind = Kind::incomplete;
    std::size_t needed = headerBytes;  // incomplete: total bytes (header included) to wait for
    std::size_t bodyLength = 0;        // frame: the body's length; refused: the announced length

    std::size_t frameBytes() const { return headerBytes + bodyLength; }
    bool operator==(const FrameScan&) const = default;
};

// Looks at the start of `buffered` only; never reads past a frame and never
// allocates. Pure, so a reader may buffer as it likes.
FrameScan scan(std::span<const std::uint8_t> buffered);

// Header and body; nothing when the body is empty or longer than maxBodyBytes
// (such a body is never written).
std::optional<std::vector<std::uint8_t>> encode(std::string_view body);

// Fills in the header of a frame whose body was written after headerBytes
// reserved bytes; false (the frame unusable) for a body encode would refuse.
bool completeHeader(std::vector<std::uint8_t>& frame);

}  // namespace lanternfig::SyncFraming
