#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Discovery/ServerModel.h"

namespace lanternfig {

// The flat form of a server that paired phones receive and keep.
struct ServerSnapshot {
    std::string id;
    std::uint16_t port = 0;
    std::optional<std::string> providerName;
    std::optional<Confidence> providerConfidence;
    std::optional<Url> url;  // the server's homepage, never an address built from the endpoint
    ServerState state = ServerState::discovered;
    std::int32_t pid = 0;
    std::string processName;
    std::optional<Scheme> scheme;
    std::optional<Exposure> exposure;
    std::optional<bool> shared;  // set by the sync side only

    ServerSnapshot() = default;
    explicit ServerSnapshot(const Server& server);

    bool operator==(const ServerSnapshot&) const = default;
};

Json toJson(const ServerSnapshot& value);
ServerSnapshot serverSnapshotFromJson(const Json& json);

}  // namespace lanternfig
