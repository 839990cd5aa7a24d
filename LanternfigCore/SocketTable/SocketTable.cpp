/*
 * Joins two sources into one list of listeners: the kernel's sockets, read through netlink or else
 * from the text table, and the pids that the shared owner cache finds for their inodes. The two
 * are matched by position alone, so the inode list must keep the order of the sockets. The
 * self-test sends a socket of its own through that same path, while the plausibility check only
 * looks at a finished list.
 */
#include "SocketTable/SocketTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "SocketTable/ProcNetTcp.h"
#include "SocketTable/SockDiag.h"
#include "SocketTable/SocketOwners.h"
#include "Support/UniqueFd.h"

namespace lanternfig::SocketTable {

namespace {

std::vector<KernelSocket> readKernelSockets() {
    try {
        return SockDiag::readListening();
    } catch (const SocketTableError& error) {
        // Without netlink (module missing, socket family filtered) the text
        // table still answers; a dump that was cut short does not fall back.
        if (error.kind() != SocketTableError::Kind::unreadable) throw;
        try {
            return ProcNetTcp::readListening();
        } catch (const SocketTableError&) {
            // When both sources fail, the caller gets the netlink error and the one from the text
            // table is dropped.
            throw error;
        }
    }
}

}  // namespace

std::vector<RawListener> listeners(const std::vector<KernelSocket>& sockets, const std::vector<std::int32_t>& owners) {
    std::vector<RawListener> result;
    result.reserve(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // Sockets past the end of a shorter owner list get pid 0: three sockets with owners {10,
        // 20} come out as 10, 20 and 0.
        const std::int32_t pid = i < owners.size() ? owners[i] : 0;
        result.push_back(RawListener{sockets[i].port, {sockets[i].addressText()}, pid, pid});
    }
    return result;
}

std::vector<RawListener> listeners() {
    auto sockets = readKernelSockets();
    std::vector<std::uint64_t> inodes;
    inodes.reserve(sockets.size());
    for (const auto& socket : sockets) inodes.push_back(socket.inode);
    return listeners(sockets, SocketOwners::shared().owners(inodes));
}

std::vector<std::string> validate(const std::vector<RawListener>& listeners) {
    std::vector<std::string> problems;
    if (listeners.empty()) problems.push_back("no listeners found (a running computer nearly always has some)");
    for (const auto& listener : listeners) {
        // Pid 0, the mark for a holder that cannot be seen, counts as implausible too. The loop
        // stops at the first hit, so a long list gives one text of this kind, not hundreds.
        if (listener.pid < 1) {
            problems.push_back("listener on port " + std::to_string(listener.port) + " has implausible pid " +
                               std::to_string(listener.pid));
            break;
        }
    }
    for (const auto& listener : listeners) {
        if (listener.addresses.empty()) {
            problems.push_back("listener on port " + std::to_string(listener.port) + " has no parsed address");
            break;
        }
    }
    return problems;
}

std::optional<SocketTableError> liveSelfTest() {
    // Held until the function returns, because the socket must still be listening while the table
    // is read below.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return SocketTableError::unreadable(errno, "socket(AF_INET)");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back once the socket is
    // bound.
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        return SocketTableError::unreadable(errno, "bind(127.0.0.1)");
    }
    if (::listen(fd.get(), 1) < 0) return SocketTableError::unreadable(errno, "listen");
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        return SocketTableError::unreadable(errno, "getsockname");
    }
    const std::uint16_t port = ntohs(address.sin_port);

    std::vector<RawListener> found;
    try {
        found = listeners();
    } catch (const SocketTableError& error) {
        // Caught before std::exception, its base, so that the kind and errno survive instead of
        // becoming a malformed error.
        return error;
    } catch (const std::exception& error) {
        return SocketTableError::malformed(error.what());
    }
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    for (const auto& listener : found) {
        // Port, pid and the single address must all match; another process on the same port number
        // at a different address is passed over.
        if (listener.port == port && listener.pid == self && listener.addresses == std::vector<std::string>{"127.0.0.1"}) {
            return std::nullopt;
        }
    }
    return SocketTableError::malformed("own listener on " + std::to_string(port) +
                                       " not found with our pid: layout may have changed");
}

}  // namespace lanternfig::SocketTable
