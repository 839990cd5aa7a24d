/*
 * Writes and recognises length-prefixed frames. Encode leaves room for the header, appends the
 * body and has completeHeader fill in the length; scan reads that length back and tells the reader
 * to wait, take the frame or give up.
 */
#include "Sync/Transport/SyncFraming.h"

namespace lanternfig::SyncFraming {

FrameScan scan(std::span<const std::uint8_t> buffered) {
    if (buffered.size() < headerBytes) return FrameScan{FrameScan::Kind::incomplete, headerBytes, 0};
    const std::size_t length = (std::size_t{buffered[0]} << 24) | (std::size_t{buffered[1]} << 16) |
                               (std::size_t{buffered[2]} << 8) | std::size_t{buffered[3]};
    // Checked before the body is waited for, so an oversized announcement is refused on its four
    // header bytes alone.
    if (length == 0 || length > maxBodyBytes) return FrameScan{FrameScan::Kind::refused, 0, length};
    if (buffered.size() < headerBytes + length) {
        // With 6 bytes buffered and a length of 5, needed is 9.
        return FrameScan{FrameScan::Kind::incomplete, headerBytes + length, 0};
    }
    return FrameScan{FrameScan::Kind::frame, 0, length};
}

std::optional<std::vector<std::uint8_t>> encode(std::string_view body) {
    std::vector<std::uint8_t> frame;
    frame.reserve(headerBytes + body.size());
    frame.resize(headerBytes);
    frame.insert(frame.end(), body.begin(), body.end());
    if (!completeHeader(frame)) return std::nullopt;
    return frame;
}

bool completeHeader(std::vector<std::uint8_t>& frame) {
    if (frame.size() < headerBytes) return false;
    const std::size_t length = frame.size() - headerBytes;
    if (length == 0 || length > maxBodyBytes) return false;
    // The limit above keeps the length well within 32 bits.
    const auto n = static_cast<std::uint32_t>(length);
    frame[0] = static_cast<std::uint8_t>(n >> 24);
    frame[1] = static_cast<std::uint8_t>(n >> 16);
    frame[2] = static_cast<std::uint8_t>(n >> 8);
    frame[3] = static_cast<std::uint8_t>(n);
    return true;
}

}  // namespace lanternfig::SyncFraming
