#pragma once

#include <string_view>

struct sockaddr;

// Which hosts a probe may address. Probes only ever reach this machine: the
// loopback addresses and the addresses of its own interfaces.
namespace lanternfig::LocalAddress {

// "localhost", an IPv4 literal in 127.0.0.0/8, "::1", or an IPv4-mapped
// loopback ("::ffff:127.0.0.1").
bool isLoopbackHost(std::string_view host);

// A host that needs no name lookup: "localhost" or an IP literal (IPv6
// without brackets). Anything else would be resolved, so it is never probed.
bool isLiteralHost(std::string_view host);

// True when the socket address is a loopback address or one of this machine's
// interface addresses, read afresh at each call.
bool isOwnAddress(const sockaddr* address);

}  // namespace lanternfig::LocalAddress
