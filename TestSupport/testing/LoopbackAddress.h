#pragma once

// One more IPv6 address on this network's loopback, for a test that speaks
// from several addresses of one /64 (the loopback has ::1 alone), as the
// devices on one local network do.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace lanternfig::testing {

// Adds `address`/`prefixLength` to the loopback and waits until a socket can
// be bound to it. Call it only on a network of your own (a test started by
// the lanternfig-private-network launcher, which says "private" in
// LANTERNFIG_TEST_NETWORK; a benchmark that unshared its network), never on
// the machine's; it needs CAP_NET_ADMIN there, which root has. Nothing when
// it worked (or the address was there already), else why not, naming the call.
inline std::optional<std::string> addLoopbackAddress(const std::string& address, std::uint32_t prefixLength) {
    // The kernel's in6_ifreq, whose header clashes with the C library's.
    struct {
        in6_addr address;
        std::uint32_t prefixLength;
        int interfaceIndex;
    } request{};
    if (::inet_pton(AF_INET6, address.c_str(), &request.address) != 1) return "inet_pton(" + address + "): not IPv6";
    request.prefixLength = prefixLength;
    request.interfaceIndex = static_cast<int>(::if_nametoindex("lo"));
    if (request.interfaceIndex == 0) return std::string("if_nametoindex(lo): ") + std::strerror(errno);
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket(AF_INET6): ") + std::strerror(errno);
    const bool added = ::ioctl(fd, SIOCSIFADDR, &request) == 0 || errno == EEXIST;
    const int error = errno;
    if (!added) {
        ::close(fd);
        return "ioctl(SIOCSIFADDR, " + address + "/" + std::to_string(prefixLength) + " on lo): " +
               std::strerror(error);
    }
    // A new address is tentative for a moment, and cannot be bound meanwhile.
    sockaddr_in6 bindable{};
    bindable.sin6_family = AF_INET6;
    bindable.sin6_addr = request.address;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int bound = -1;
    while ((bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&bindable), sizeof bindable)) != 0 &&
           errno == EADDRNOTAVAIL && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int bindError = errno;
    ::close(fd);
    if (bound != 0) return "bind(" + address + "): " + std::strerror(bindError);
    return std::nullopt;
}

}  // namespace lanternfig::testing
