#include "Sync/Transport/SyncFraming.h"

namespace lanternfig::SyncFraming {

FrameScan scan(std::span<const std::uint8_t> buffered) {
    if (buffered.size() < headerBytes) return FrameScan{FrameScan::Kind::incomplete, headerBytes, 0};
    const std::size_t length = (std::size_t{buffered[0]} << 24) | (std::size_t{buffered[1]} << 16) |
                               (std::size_t{buffered[2]} << 8) | std::size_t{buffered[3]};
    if (length == 0 || length > maxBodyBytes) return FrameScan{FrameScan::Kind::refused, 0, length};
    if (buffered.size() < headerBytes + length) {
        return FrameScan{FrameScan::Kind::incomplete, headerBytes + length, 0};
    }
    return FrameScan{FrameScan::Kind::frame, 0, length};
}

std::optional<std::vector<std::uint8_t>> encode(std::string_view body) {
    if (body.empty() || body.size() > maxBodyBytes) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(headerBytes + body.size());
    frame.push_back(static_cast<std::uint8_t>(n >> 24));
    frame.push_back(static_cast<std::uint8_t>(n >> 16));
    frame.push_back(static_cast<std::uint8_t>(n >> 8));
    frame.push_back(static_cast<std::uint8_t>(n));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

}  // namespace lanternfig::SyncFraming
