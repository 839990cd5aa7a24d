#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"

// Whether a server may be probed over HTTP, and which host literals reach it.
namespace lanternfig::ProbePolicy {

// Ports of well-known protocols that are not HTTP (SSH, mail, databases,
// brokers, remote desktops); a probe there only confuses the service.
const std::set<std::uint16_t>& nonHTTPPorts();

// False for processes we may not inspect, for the ports above and for the
// listeners of this process and of Lanternfig's other programs (the phone
// sync port of the app while `lanternfig list` runs): a probe there is a
// stranger's frame in our own connection log, every minute.
bool shouldProbe(const Server& server);

// The host literals to try, in order. Loopback and wildcard IPv4 binds are
// reached on 127.0.0.1; an IPv6 wildcard on both loopback literals; anything
// else on the bound addresses themselves (IPv6 without brackets).
std::vector<std::string> hosts(const Endpoint& endpoint);

}  // namespace lanternfig::ProbePolicy
