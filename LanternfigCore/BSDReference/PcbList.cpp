// The BSD kernel's TCP control block list ("pcblist_n"): a header record, then
// records of several kinds, each starting 8-byte aligned after the previous
// one. A control block record (kind 16) names the port and address; the socket
// record (kind 1) after it says whether the socket listens and who owns it.
#include <arpa/inet.h>

#include <cstring>
#include <optional>
#include <string>

#include "BSDReference/PcbList.h"


namespace lanternfig::BSDReference {

namespace {

constexpr std::size_t headerSize = 24;
// A record of exactly this length ends the list, whatever its kind.
constexpr std::uint32_t closingRecordLength = 24;
constexpr std::uint32_t kindControlBlock = 16;
constexpr std::uint32_t kindSocket = 1;
// Both minimums reach past the last field read: the address ends at 64 + 16 = 80, within 84, and
// the effective pid at 72 + 4 = 76.
constexpr std::uint32_t minControlBlockLength = 84;
constexpr std::uint32_t minSocketLength = 76;
constexpr std::size_t portOffset = 18, versionOffset = 44, addressOffset = 64;
constexpr std::size_t optionsOffset = 20, lastPidOffset = 68, effectivePidOffset = 72;
constexpr std::uint8_t versionIPv4 = 0x1, versionIPv6 = 0x2;
constexpr std::uint32_t acceptsConnections = 0x2;

// Copies the bytes because `at` need not be aligned for T. The value stays in host byte order, and
// the caller must have checked that the bytes are there.
template <typename T>
T read(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::vector<std::string> formatAddress(std::uint8_t version, const std::uint8_t* address) {
    // IPv6 is tested first, so a record with both bits set is shown as IPv6. With neither bit set
    // the list stays empty.
    if (version & versionIPv6) {
        char text[46] = {};
        if (::inet_ntop(AF_INET6, address, text, sizeof text) == nullptr) return {"?"};
        return {text};
    }
    if (version & versionIPv4) {
        // An IPv4 address fills the last four bytes of the 16-byte field.
        const std::uint8_t* v4 = address + 12;
        return {std::to_string(v4[0]) + "." + std::to_string(v4[1]) + "." + std::to_string(v4[2]) + "." +
                std::to_string(v4[3])};
    }
    return {};
}

struct PendingBlock {
    std::uint16_t port;
    std::vector<std::string> addresses;
};

}  // namespace

std::vector<RawListener> parsePcbList(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < headerSize) throw SocketTableError::malformed("buffer shorter than xinpgen header");
    const std::uint8_t* base = buffer.data();
    const std::uint32_t headerLength = read<std::uint32_t>(base);
    // The header states its own length, and the first record starts there. A header that fills the
    // whole buffer is refused too.
    if (headerLength < 8 || headerLength >= buffer.size()) {
        throw SocketTableError::malformed("bad xinpgen length " + std::to_string(headerLength));
    }

    std::vector<RawListener> listeners;
    // The latest control block still waiting for its socket record. Another control block replaces
    // it, and a socket record without one is skipped.
    std::optional<PendingBlock> pending;
    std::size_t offset = headerLength;
    // Length and kind need 8 bytes; a shorter tail is ignored. Records advance by their padded
    // length, so one of 84 bytes moves the offset by 88.
    while (offset + 8 <= buffer.size()) {
        const std::uint32_t length = read<std::uint32_t>(base + offset);
        const std::uint32_t kind = read<std::uint32_t>(base + offset + 4);
        if (length == closingRecordLength) break;
        // A zero length would leave the offset where it is and loop forever.
        if (length == 0) throw SocketTableError::malformed("zero-length record at " + std::to_string(offset));
        if (length > buffer.size() - offset) {
            throw SocketTableError::malformed("record at " + std::to_string(offset) + " overruns buffer");
        }
        const std::uint8_t* record = base + offset;
        if (kind == kindControlBlock) {
            if (length < minControlBlockLength) {
                throw SocketTableError::malformed("short INPCB (" + std::to_string(length) + ")");
            }
            // The port is in network byte order, unlike the lengths and pids.
            const std::uint16_t port = ntohs(read<std::uint16_t>(record + portOffset));
            pending = PendingBlock{port, formatAddress(record[versionOffset], record + addressOffset)};
        } else if (kind == kindSocket && pending) {
            if (length < minSocketLength) {
                throw SocketTableError::malformed("short SOCKET (" + std::to_string(length) + ")");
            }
            const std::uint32_t options = read<std::uint32_t>(record + optionsOffset);
            if ((options & acceptsConnections) && pending->port != 0) {
                listeners.push_back(RawListener{pending->port, std::move(pending->addresses),
                                                read<std::int32_t>(record + lastPidOffset),
                                                read<std::int32_t>(record + effectivePidOffset)});
            }
            // Cleared even when the socket doesn't listen, so one block never pairs with two
            // sockets; its addresses may also have been moved away.
            pending.reset();
        }
        // Lengths near 2^32 must not wrap the offset: the overrun check above
        // already bounds `length` by what is left of the buffer.
        offset += (static_cast<std::size_t>(length) + 7) & ~static_cast<std::size_t>(7);
    }
    return listeners;
}

}  // namespace lanternfig::BSDReference
