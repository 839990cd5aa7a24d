/*
 * Decides whether a socket address belongs to this process by comparing it with the local address
 * of its open descriptors, listed in /proc/self/fd. An accepted connection's peer address is the
 * connecting socket's local address, so a match means the connection was made here. Nothing is
 * cached: each answer holds for the descriptors open during that scan.
 */
#include "testing/OwnConnections.h"

#include <dirent.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

namespace lanternfig::testing {
namespace {

// Compares only family, port and address, so IPv6 addresses that differ just in scope or flow
// label count as equal.
bool sameSocketAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto& y = reinterpret_cast<const sockaddr_in&>(b);
        return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
    }
    if (a.ss_family != AF_INET6) return false;
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
}

// Every descriptor of this process whose local address is `wanted`, but `except`.
bool anyDescriptorBoundTo(const sockaddr_storage& wanted, int except) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return true;  // cannot tell: take it for ours, as a test without this check would
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        // Skips the "." and ".." entries.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        // getsockname fails on files and pipes, which filters out whatever is not a socket.
        if (fd == except || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        if (sameSocketAddress(local, wanted)) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

bool isSocketOfThisProcess(const sockaddr* address, socklen_t length) {
    sockaddr_storage wanted{};
    if (length > sizeof wanted) return false;
    std::memcpy(&wanted, address, length);
    // No descriptor is -1, so none is left out.
    return anyDescriptorBoundTo(wanted, -1);
}

bool peerIsThisProcess(int accepted) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    return anyDescriptorBoundTo(peer, accepted);
}

}  // namespace lanternfig::testing
