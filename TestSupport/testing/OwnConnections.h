#pragma once

// Telling a test's own connections from strangers'. A Lanternfig running on
// the machine (another test's, or a developer's) connects to every listener
// it sees, a test's loopback listeners among them; a test that counts or
// picks the connections its listener accepted must pass those by.

#include <sys/socket.h>

#include <asio/ip/tcp.hpp>

namespace lanternfig::testing {

// Whether a socket open in this process has `address` as its own end. The
// other end of a connection this process made still open, that is: a
// stranger's never is.
bool isSocketOfThisProcess(const sockaddr* address, socklen_t length);

inline bool isSocketOfThisProcess(const asio::ip::tcp::endpoint& endpoint) {
    return isSocketOfThisProcess(endpoint.data(), static_cast<socklen_t>(endpoint.size()));
}

// Whether the other end of the accepted connection `accepted` is a socket of
// this process (and still open).
bool peerIsThisProcess(int accepted);

}  // namespace lanternfig::testing
