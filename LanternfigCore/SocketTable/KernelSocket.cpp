#include "SocketTable/KernelSocket.h"

#include <arpa/inet.h>

namespace lanternfig {

std::string KernelSocket::addressText() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (family != AF_INET && family != AF_INET6) return "?";
    if (::inet_ntop(family, address.data(), text, sizeof text) == nullptr) return "?";
    return text;
}

}  // namespace lanternfig
