#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The few parts of the D-Bus wire format the application's bus relay reads
// and writes (BusFilter): a message's fixed head, which gives its length;
// the sender among its header fields; and an error reply.
namespace lanternfig::BusWire {

// Byte order, type, flags, version, body length, serial, length of the header fields.
inline constexpr std::size_t headSize = 16;

inline constexpr std::uint8_t methodCall = 1;
inline constexpr std::uint8_t methodReturn = 2;
inline constexpr std::uint8_t error = 3;
inline constexpr std::uint8_t signal = 4;
inline constexpr std::uint8_t noReplyExpected = 0x1;

// What the first 16 bytes of a message tell.
struct Head {
    bool littleEndian = true;
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::uint32_t serial = 0;
    // Bytes of the header fields, which follow the head.
    std::uint32_t fieldsLength = 0;
    // The whole message: head, header fields, padding to 8 and body.
    std::uint64_t total = 0;

    bool wantsReply() const { return type == methodCall && (flags & noReplyExpected) == 0; }
};

// The head of the message `bytes` begins with (at least headSize of them);
// nothing when they are no message head of this protocol (byte order,
// version, type 0). Its lengths are taken as they stand, even past the
// protocol's greatest (128 MiB for a message, 64 MiB for its header
// fields): the bus daemon adds its sender field to a message that was at
// that limit, and passes the result on.
std::optional<Head> readHead(std::string_view bytes);

// The sender field of the message whose head and header fields (headSize +
// fieldsLength bytes) are `header`; nothing when it has none, or when a field
// before it has a value this reader does not walk (a container).
std::optional<std::string> senderOf(const Head& head, std::string_view header);

// An error reply, little-endian, to call `replySerial` of `destination`,
// with one string argument, wanting no reply itself.
std::string errorReply(std::uint32_t serial, std::uint32_t replySerial, std::string_view destination,
                       std::string_view errorName, std::string_view message);

}  // namespace lanternfig::BusWire
