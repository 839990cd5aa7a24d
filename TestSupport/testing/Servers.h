#pragma once

// Small builders shared by the tests of tracking, presentation and labels.

#include <cstdint>
#include <optional>
#include <string>

#include "Discovery/ServerModel.h"

namespace lanternfig::testing {

// A server as a scan reports it; tests change public fields afterwards (the id
// stays the one of port, pid, start time and name given here).
inline Server makeServer(std::uint16_t port, std::int32_t pid, std::string name = "node",
                         Scheme scheme = Scheme::http) {
    Endpoint endpoint{port, scheme, Exposure::loopback, {"127.0.0.1"}};
    ProcessIdentity process;
    process.pid = pid;
    process.name = std::move(name);
    process.startTime = 1700000000;
    return Server(endpoint, process, std::nullopt, std::nullopt, std::nullopt, ServerState::discovered, Timestamp{},
                  Timestamp{});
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
