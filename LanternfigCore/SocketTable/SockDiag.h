#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "SocketTable/KernelSocket.h"
#include "SocketTable/SocketTableError.h"

// The kernel's socket table through a NETLINK_SOCK_DIAG dump of the TCP
// sockets in state LISTEN. The dump arrives as datagrams of netlink messages;
// it is complete only when a NLMSG_DONE arrives, and a dump the kernel marks
// as interrupted, a cut message or a missing end is an error, never a shorter
// list.
namespace lanternfig::SockDiag {

inline constexpr std::string_view interruptedMessage = "netlink dump interrupted";

// The request for one address family's listening TCP sockets.
std::vector<std::uint8_t> dumpRequest(int family, std::uint32_t sequence);

// Reads the datagrams of one dump, in order.
class DumpParser {
public:
    explicit DumpParser(std::uint32_t sequence) : sequence_(sequence) {}

    // Parses one datagram and appends its listening sockets; true once the
    // dump's NLMSG_DONE was read. Throws SocketTableError: `unreadable` when
    // the kernel answered with an error, `malformed` for anything cut short,
    // out of sequence or marked interrupted.
    bool feed(std::span<const std::uint8_t> datagram);

    std::vector<KernelSocket>& sockets() { return sockets_; }

private:
    std::uint32_t sequence_;
    std::vector<KernelSocket> sockets_;
    bool done_ = false;
};

// A whole dump from its datagrams; throws `malformed` "netlink dump ended
// without NLMSG_DONE" when the end never came.
std::vector<KernelSocket> parseDump(const std::vector<std::vector<std::uint8_t>>& datagrams, std::uint32_t sequence);

// Listening TCP sockets of this network namespace, IPv4 then IPv6, each in the
// kernel's order. An interrupted dump is retried a few times before it is
// reported.
std::vector<KernelSocket> readListening();

}  // namespace lanternfig::SockDiag
