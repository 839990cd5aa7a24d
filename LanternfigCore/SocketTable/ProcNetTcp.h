#pragma once

#include <string_view>
#include <vector>

#include "SocketTable/KernelSocket.h"
#include "SocketTable/SocketTableError.h"

// The kernel's TCP table as text (/proc/net/tcp and /proc/net/tcp6): slower
// than the netlink dump and read only when that is not available.
namespace lanternfig::ProcNetTcp {

// The sockets in state LISTEN (0A) with a port, in file order. `family` says
// which file the text came from (AF_INET: 8 hex digits per address, AF_INET6:
// 32). Throws `malformed` naming the file and the line for anything that does
// not have the kernel's shape.
std::vector<KernelSocket> parse(std::string_view text, int family);

// Both files, IPv4 first; a missing tcp6 (IPv6 switched off) counts as empty.
std::vector<KernelSocket> readListening();

}  // namespace lanternfig::ProcNetTcp
