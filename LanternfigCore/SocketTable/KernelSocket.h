#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lanternfig {

// A listening TCP socket as the kernel describes it, before its owner is known.
struct KernelSocket {
    int family = 0;                          // AF_INET or AF_INET6
    std::uint16_t port = 0;                  // host order
    std::array<std::uint8_t, 16> address{};  // network order; IPv4 in the first 4 bytes
    std::uint32_t uid = 0;                   // the user that created it
    std::uint64_t inode = 0;                 // links it to the file descriptors that hold it

    // "127.0.0.1", "::1", "::", "::ffff:127.0.0.1" (inet_ntop's text).
    std::string addressText() const;

    bool operator==(const KernelSocket&) const = default;
};

}  // namespace lanternfig
