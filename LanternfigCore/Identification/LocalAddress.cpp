/*
 * Tests host texts and socket addresses for being loopback, literal or this machine's own. The
 * text checks parse with inet_pton and never resolve a name. The socket check looks at the binary
 * address, trying loopback first and the interface list only when that fails. Both share the
 * isLoopback overloads.
 */
#include "Identification/LocalAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace lanternfig::LocalAddress {
namespace {

bool isLoopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

bool isLoopback(const in6_addr& address) {
    if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
    if (!IN6_IS_ADDR_V4MAPPED(&address)) return false;
    // The last 4 of the 16 bytes hold the IPv4 address, already in the network order the other
    // overload expects.
    in_addr v4;
    std::memcpy(&v4, &address.s6_addr[12], sizeof v4);
    return isLoopback(v4);
}

bool sameAddress(const sockaddr* a, const sockaddr* b) {
    if (!a || !b || a->sa_family != b->sa_family) return false;
    if (a->sa_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
    }
    if (a->sa_family == AF_INET6) {
        return IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                                  &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr);
    }
    return false;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string text(host);
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return isLoopback(v4);
    in6_addr v6;
    return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && isLoopback(v6);
}

bool isLiteralHost(std::string_view host) {
    if (host == "localhost") return true;
    const std::string text(host);
    in_addr v4;
    in6_addr v6;
    return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

bool isOwnAddress(const sockaddr* address) {
    if (!address) return false;
    if (address->sa_family == AF_INET && isLoopback(reinterpret_cast<const sockaddr_in*>(address)->sin_addr)) {
        return true;
    }
    if (address->sa_family == AF_INET6 && isLoopback(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)) {
        return true;
    }
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return false;
    bool own = false;
    // An interface entry may have a null ifa_addr; sameAddress counts that as no match.
    for (ifaddrs* i = interfaces; i && !own; i = i->ifa_next) own = sameAddress(i->ifa_addr, address);
    freeifaddrs(interfaces);
    return own;
}

}  // namespace lanternfig::LocalAddress
