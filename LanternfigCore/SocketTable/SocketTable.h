#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SocketTable/KernelSocket.h"
#include "SocketTable/RawListener.h"
#include "SocketTable/SocketTableError.h"

// The kernel's table of listening TCP sockets, with the process that owns each.
namespace lanternfig::SocketTable {

// Every listening TCP socket: IPv4 then IPv6, each in the kernel's order, with
// its owner (0 when the holder cannot be seen). Read through netlink, or from
// /proc/net/tcp{,6} when netlink cannot be used. Throws SocketTableError when
// neither can be read, or when the table comes back malformed or interrupted.
std::vector<RawListener> listeners();

// Listeners from kernel sockets and their owners (the same length, in order).
std::vector<RawListener> listeners(const std::vector<KernelSocket>& sockets, const std::vector<std::int32_t>& owners);

// Plausibility problems of a list of listeners, as texts; empty when none.
std::vector<std::string> validate(const std::vector<RawListener>& listeners);

// Opens a listener on 127.0.0.1 and checks that reading the table finds it
// with this process as owner. Nothing on success, else the failure.
std::optional<SocketTableError> liveSelfTest();

}  // namespace lanternfig::SocketTable
