/*
 * Asks the kernel for its listening TCP sockets over netlink and decodes the binary reply.
 * readListening runs readOnce, which opens a socket and calls dumpFamily for IPv4 and then IPv6;
 * dumpFamily sends dumpRequest's bytes and feeds the kernel's datagrams to a DumpParser until feed
 * returns true. Sockets gather in the parser and reach the result only after that, so a failed
 * dump adds nothing. Each dump needs its own parser, because the sequence number and the done flag
 * belong to one dump.
 */
#include "SocketTable/SockDiag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <cstring>

#include "Support/UniqueFd.h"

namespace lanternfig::SockDiag {

namespace {

constexpr int maximumAttempts = 5;
constexpr std::size_t receiveBufferSize = 64 * 1024;  // the kernel sends dump parts of at most 32 KiB
constexpr time_t receiveTimeoutSeconds = 2;
// The request takes a bit mask of states: TCP_LISTEN is 10, so this is bit 10, or 1024.
constexpr std::uint32_t listenStateMask = 1u << TCP_LISTEN;

// Copies instead of casting the pointer, since a field in a byte buffer may not be aligned for T.
// The caller must have checked that sizeof(T) bytes are there.
template <typename T>
T read(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::string at(std::size_t offset) { return " at " + std::to_string(offset); }

KernelSocket socketFrom(const std::uint8_t* message) {
    KernelSocket socket;
    socket.family = message[offsetof(inet_diag_msg, idiag_family)];
    socket.port = ntohs(read<std::uint16_t>(message + offsetof(inet_diag_msg, id.idiag_sport)));
    // IPv4 fills the first 4 bytes and leaves the other 12 zero, which keeps comparison of whole
    // records meaningful.
    const std::size_t addressLength = socket.family == AF_INET ? 4 : 16;
    std::memcpy(socket.address.data(), message + offsetof(inet_diag_msg, id.idiag_src), addressLength);
    socket.uid = read<std::uint32_t>(message + offsetof(inet_diag_msg, idiag_uid));
    socket.inode = read<std::uint32_t>(message + offsetof(inet_diag_msg, idiag_inode));
    return socket;
}

// The kernel sends -errno; any other value (even INT_MIN) is passed on as it stands.
[[noreturn]] void throwKernelError(std::int32_t error) {
    // Widened first because negating INT_MIN overflows 32 bits: -13 becomes 13, while INT_MIN
    // gives 2147483648, fails the range test and is passed on unchanged.
    const std::int64_t value = error < 0 ? -static_cast<std::int64_t>(error) : error;
    throw SocketTableError::unreadable(value <= INT32_MAX ? static_cast<int>(value) : error, "sock_diag dump");
}

}  // namespace

std::vector<std::uint8_t> dumpRequest(int family, std::uint32_t sequence) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = listenStateMask;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&message);
    return std::vector<std::uint8_t>(bytes, bytes + sizeof message);
}

// Walks the messages by their stated lengths, checking each length before the payload is read.
// After a throw, sockets_ may hold part of the dump, so the parser must be dropped.
bool DumpParser::feed(std::span<const std::uint8_t> datagram) {
    if (done_) return true;
    const std::uint8_t* base = datagram.data();
    std::size_t offset = 0;
    while (offset < datagram.size()) {
        if (datagram.size() - offset < sizeof(nlmsghdr)) {
            throw SocketTableError::malformed("netlink message" + at(offset) + " overruns datagram");
        }
        const auto header = read<nlmsghdr>(base + offset);
        // A length below the header size would make payloadLength wrap around, and a length of 0
        // would keep the loop at the same offset forever.
        if (header.nlmsg_len < sizeof(nlmsghdr)) {
            throw SocketTableError::malformed("bad netlink message length " + std::to_string(header.nlmsg_len) +
                                              at(offset));
        }
        if (header.nlmsg_len > datagram.size() - offset) {
            throw SocketTableError::malformed("netlink message" + at(offset) + " overruns datagram");
        }
        // Ties the message to this request, as the IPv4 and IPv6 dumps share one socket.
        if (header.nlmsg_seq != sequence_) {
            throw SocketTableError::malformed("netlink message with sequence " + std::to_string(header.nlmsg_seq) +
                                              ", expected " + std::to_string(sequence_));
        }
        if (header.nlmsg_flags & NLM_F_DUMP_INTR) throw SocketTableError::malformed(std::string(interruptedMessage));

        const std::uint8_t* payload = base + offset + sizeof(nlmsghdr);
        const std::size_t payloadLength = header.nlmsg_len - sizeof(nlmsghdr);
        switch (header.nlmsg_type) {
            case NLMSG_DONE:
                // The end may carry the error that stopped the dump.
                if (payloadLength >= sizeof(std::int32_t) && read<std::int32_t>(payload) < 0) {
                    throwKernelError(read<std::int32_t>(payload));
                }
                done_ = true;
                return true;
            case NLMSG_ERROR:
                if (payloadLength < sizeof(std::int32_t)) {
                    throw SocketTableError::malformed("short netlink error message" + at(offset));
                }
                // Zero is an acknowledgement, not a failure, so reading goes on.
                if (read<std::int32_t>(payload) != 0) throwKernelError(read<std::int32_t>(payload));
                break;
            case SOCK_DIAG_BY_FAMILY: {
                if (payloadLength < sizeof(inet_diag_msg)) {
                    throw SocketTableError::malformed("short inet_diag_msg (" + std::to_string(payloadLength) + ")" +
                                                      at(offset));
                }
                const std::uint8_t family = payload[offsetof(inet_diag_msg, idiag_family)];
                const std::uint8_t state = payload[offsetof(inet_diag_msg, idiag_state)];
                // The request already asks for listeners only; this check keeps other states and
                // families out whatever the kernel sends.
                if (state != TCP_LISTEN || (family != AF_INET && family != AF_INET6)) break;
                KernelSocket socket = socketFrom(payload);
                if (socket.port != 0) sockets_.push_back(socket);
                break;
            }
            default:
                break;  // NLMSG_NOOP and anything newer carry no sockets
        }
        // Messages start on 4-byte boundaries: a length of 70 moves on by 72. After the last
        // message this may pass the end, which the loop test accepts.
        offset += NLMSG_ALIGN(header.nlmsg_len);
    }
    return false;
}

std::vector<KernelSocket> parseDump(const std::vector<std::vector<std::uint8_t>>& datagrams, std::uint32_t sequence) {
    DumpParser parser(sequence);
    for (const auto& datagram : datagrams) {
        if (parser.feed(datagram)) return std::move(parser.sockets());
    }
    throw SocketTableError::malformed("netlink dump ended without NLMSG_DONE");
}

namespace {

void dumpFamily(int fd, int family, std::uint32_t sequence, std::vector<std::uint8_t>& buffer,
                std::vector<KernelSocket>& out) {
    const auto request = dumpRequest(family, sequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        throw SocketTableError::unreadable(errno, "sendto(NETLINK_SOCK_DIAG)");
    }
    DumpParser parser(sequence);
    for (;;) {
        sockaddr_nl sender{};
        iovec vector{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_name = &sender;
        header.msg_namelen = sizeof sender;
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        const ssize_t received = ::recvmsg(fd, &header, 0);
        if (received < 0) {
            if (errno == EINTR) continue;
            throw SocketTableError::unreadable(errno, "recvmsg(NETLINK_SOCK_DIAG)");
        }
        if (received == 0) throw SocketTableError::malformed("netlink dump ended without NLMSG_DONE");
        if (header.msg_flags & MSG_TRUNC) throw SocketTableError::malformed("netlink datagram truncated");
        if (sender.nl_pid != 0) continue;  // only the kernel speaks for the table
        if (parser.feed(std::span(buffer.data(), static_cast<std::size_t>(received)))) break;
    }
    auto& found = parser.sockets();
    out.insert(out.end(), found.begin(), found.end());
}

// Each attempt gets a new socket: the sequence numbers are 1 and 2 every time, so leftovers of an
// interrupted dump on a reused socket would pass for the new reply.
std::vector<KernelSocket> readOnce(std::vector<std::uint8_t>& buffer) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd) throw SocketTableError::unreadable(errno, "socket(AF_NETLINK, NETLINK_SOCK_DIAG)");
    // A kernel that never finishes the dump must not hang the scan.
    timeval timeout{receiveTimeoutSeconds, 0};
    // The limit holds for each recvmsg, not for the dump as a whole; when it runs out, recvmsg
    // fails with EAGAIN and the read ends as unreadable.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) < 0) {
        throw SocketTableError::unreadable(errno, "setsockopt(SO_RCVTIMEO)");
    }
    std::vector<KernelSocket> sockets;
    dumpFamily(fd.get(), AF_INET, 1, buffer, sockets);
    dumpFamily(fd.get(), AF_INET6, 2, buffer, sockets);
    return sockets;
}

}  // namespace

std::vector<KernelSocket> readListening() {
    std::vector<std::uint8_t> buffer(receiveBufferSize);
    for (int attempt = 1;; ++attempt) {
        try {
            return readOnce(buffer);
        } catch (const SocketTableError& error) {
            // An interruption shares its kind with cut or misnumbered messages, so only the text
            // tells it apart. Other errors leave at once, and the fifth interruption is rethrown.
            const bool interrupted =
                error.kind() == SocketTableError::Kind::malformed && error.message() == interruptedMessage;
            if (!interrupted || attempt == maximumAttempts) throw;
        }
    }
}

}  // namespace lanternfig::SockDiag
