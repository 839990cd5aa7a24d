/*
 * Rules servers out of probing by process and port, and turns bound addresses into the host
 * literals to try.
 */
#include "Identification/ProbePolicy.h"

#include <unistd.h>

#include <algorithm>

#include "Processes/LanternfigPrograms.h"

namespace lanternfig::ProbePolicy {

const std::set<std::uint16_t>& nonHTTPPorts() {
    // Never destroyed: probe threads may still read it while the process exits.
    static const auto* ports = new std::set<std::uint16_t>{
        22,   23,   25,   53,   110,  143,  389,  445,  465,  587,  636,   993,  995,
        1433, 1521, 3306, 3389, 5432, 5672, 5900, 6379, 9042, 9092, 11211, 27017,
    };
    return *ports;
}

bool shouldProbe(const Server& server) {
    if (server.process.restricted) return false;
    if (server.process.pid == static_cast<std::int32_t>(::getpid())) return false;
    if (LanternfigPrograms::isOurs(server.process)) return false;
    return !nonHTTPPorts().contains(server.endpoint.port);
}

std::vector<std::string> hosts(const Endpoint& endpoint) {
    const auto& addresses = endpoint.boundAddresses;
    // With no bound address known, both loopback families are tried, IPv4 first.
    if (addresses.empty()) return {"127.0.0.1", "::1"};
    for (const auto& address : addresses) {
        if (address.starts_with("127.") || address == "0.0.0.0") return {"127.0.0.1"};
    }
    if (std::find(addresses.begin(), addresses.end(), "::") != addresses.end()) return {"127.0.0.1", "::1"};
    return addresses;
}

}  // namespace lanternfig::ProbePolicy
