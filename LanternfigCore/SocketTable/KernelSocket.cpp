#include "SocketTable/KernelSocket.h"

#include <arpa/inet.h>

#include <charconv>

namespace lanternfig {

std::string KernelSocket::addressText() const {
    // IPv4 by hand: inet_ntop formats through sprintf, and a scan writes one
    // address per listening socket.
    if (family == AF_INET) {
        char text[INET_ADDRSTRLEN];
        char* end = text;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) *end++ = '.';
            end = std::to_chars(end, text + sizeof text, address[static_cast<std::size_t>(i)]).ptr;
        }
        return std::string(text, end);
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (family != AF_INET && family != AF_INET6) return "?";
    if (::inet_ntop(family, address.data(), text, sizeof text) == nullptr) return "?";
    return text;
}

}  // namespace lanternfig
