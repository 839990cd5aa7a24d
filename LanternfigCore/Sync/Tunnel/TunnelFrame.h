#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "Support/Uuid.h"
#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

// One unit of tunnel traffic in either direction: the plaintext of one sealed
// "tunnelData" envelope. Binary form, integers big-endian:
//   0: op (1 byte)   1: stream (4)   5: seq (8)   13: session (16)   29: payload
// No length field and no checksum: the sealing authenticates the whole frame.
struct TunnelFrame {
    enum class Op : std::uint8_t {
        open = 1,   // the phone starts a stream (empty payload)
        data = 2,   // payload bytes of the stream
        close = 3,  // this end of the stream is gone (empty payload); on stream 0 the whole session
    };

    static constexpr std::size_t headerBytes = 29;
    static constexpr std::size_t maxPayload = 32768;

    Uuid session;
    std::uint32_t stream = 0;  // 0: the session itself; 1 and up: one TCP connection
    std::uint64_t seq = 0;     // per stream and direction, from 0, one per frame
    Op op = Op::data;
    Bytes payload;

    // Never checks the payload's length: senders keep to maxPayload.
    Bytes encoded() const;
    using Header = std::array<std::uint8_t, headerBytes>;
    // The encoded form's first headerBytes bytes (the payload follows them).
    Header header() const;
    // Nothing for fewer than 29 bytes, an unknown op or a payload over maxPayload.
    static std::optional<TunnelFrame> decode(ByteView bytes);
    // The same from a header and the payload apart, the payload keeping its own buffer.
    static std::optional<TunnelFrame> decode(const Header& header, Bytes&& payload);

    bool operator==(const TunnelFrame&) const = default;
};

}  // namespace lanternfig
