/*
 * Converts tunnel frames to and from their binary form. Both ways of writing share header, and
 * both ways of reading share the checks in decode, so the layout's offsets have to agree between
 * those two functions. The forms that keep header and payload apart spare a copy of the payload.
 */
#include "Sync/Tunnel/TunnelFrame.h"

#include <algorithm>

namespace lanternfig {
namespace {

std::uint64_t readBigEndian(ByteView bytes) {
    std::uint64_t value = 0;
    // Each step moves the value up one byte: 01 02 gives 1, then 256 + 2 = 258. Eight bytes fill
    // the result.
    for (auto byte : bytes) value = (value << 8) | byte;
    return value;
}

}  // namespace

Bytes TunnelFrame::encoded() const {
    const auto head = header();
    Bytes out;
    out.reserve(headerBytes + payload.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

TunnelFrame::Header TunnelFrame::header() const {
    Header head{};
    head[0] = static_cast<std::uint8_t>(op);
    // The highest byte goes first: stream 258 is written as 0, 0, 1, 2.
    for (int i = 0; i < 4; ++i) head[1 + i] = static_cast<std::uint8_t>(stream >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i) head[5 + i] = static_cast<std::uint8_t>(seq >> (56 - 8 * i));
    std::copy(session.bytes.begin(), session.bytes.end(), head.begin() + 13);
    return head;
}

std::optional<TunnelFrame> TunnelFrame::decode(ByteView bytes) {
    // Has to come first: it makes the reads below valid and keeps the later size subtraction from
    // wrapping.
    if (bytes.size() < headerBytes) return std::nullopt;
    if (bytes[0] < static_cast<std::uint8_t>(Op::open) || bytes[0] > static_cast<std::uint8_t>(Op::close)) {
        return std::nullopt;
    }
    if (bytes.size() - headerBytes > maxPayload) return std::nullopt;
    TunnelFrame frame;
    frame.op = static_cast<Op>(bytes[0]);
    frame.stream = static_cast<std::uint32_t>(readBigEndian(bytes.subspan(1, 4)));
    frame.seq = readBigEndian(bytes.subspan(5, 8));
    std::copy_n(bytes.begin() + 13, 16, frame.session.bytes.begin());
    frame.payload.assign(bytes.begin() + headerBytes, bytes.end());
    return frame;
}

std::optional<TunnelFrame> TunnelFrame::decode(const Header& header, Bytes&& payload) {
    auto frame = decode(ByteView(header));
    // The header was decoded with an empty payload, so the real payload's length is still
    // unchecked here.
    if (!frame || payload.size() > maxPayload) return std::nullopt;
    frame->payload = std::move(payload);
    return frame;
}

}  // namespace lanternfig
