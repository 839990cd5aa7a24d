#pragma once

// The builders of servers, processes and endpoints that every test uses.
// Each fills what a scan would and leaves the rest empty; tests change public
// fields afterwards (a server's id stays the one of the port, pid, start time
// and name it was built with).

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"

namespace lanternfig::testing {

inline constexpr std::uint64_t defaultStartTime = 1700000000;

inline ProcessIdentity makeProcess(std::int32_t pid, std::string name = "node",
                                   std::optional<std::uint64_t> startTime = defaultStartTime) {
    ProcessIdentity process;
    process.pid = pid;
    process.name = std::move(name);
    process.startTime = startTime;
    // One number stands for both: what names the process (ticks after boot)
    // and what is shown of it (seconds since 1970).
    process.startTicks = startTime;
    return process;
}

// Its exposure follows from the addresses, as in a scan.
inline Endpoint makeEndpoint(std::uint16_t port, Scheme scheme = Scheme::http,
                             std::vector<std::string> addresses = {"127.0.0.1"}) {
    Exposure exposure = Endpoint::exposureOf(addresses);
    return Endpoint{port, scheme, exposure, std::move(addresses)};
}

inline Server makeServer(Endpoint endpoint, ProcessIdentity process, ServerState state = ServerState::discovered,
                         Timestamp firstSeen = {}, Timestamp lastSeen = {}) {
    return Server(std::move(endpoint), std::move(process), std::nullopt, std::nullopt, std::nullopt, state, firstSeen,
                  lastSeen);
}

// A server on 127.0.0.1 as a scan reports it.
inline Server makeServer(std::uint16_t port, std::int32_t pid, std::string name = "node",
                         Scheme scheme = Scheme::http) {
    return makeServer(makeEndpoint(port, scheme), makeProcess(pid, std::move(name)));
}

// The same server, run by the user running the test (as a scan of one's
// own processes reports it).
inline Server ofThisUser(Server server) {
    server.process.uid = static_cast<std::uint32_t>(::getuid());
    return server;
}

inline Provider makeProvider(std::string name, Confidence confidence = Confidence::known,
                             std::optional<double> score = std::nullopt,
                             std::optional<std::string> runtime = std::nullopt) {
    Provider provider;
    provider.name = std::move(name);
    provider.confidence = confidence;
    provider.score = score;
    provider.runtime = std::move(runtime);
    return provider;
}

}  // namespace lanternfig::testing
