#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerSnapshot.h"
#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// The computer's published server list, signed for its paired phones. A phone
// keeps only a snapshot whose `sequence` is above the last one it kept.
struct SyncSnapshot {
    std::string macID;
    std::string macName;
    std::optional<std::string> hostName;  // phones build server addresses from it
    Timestamp generatedAt;
    std::uint64_t sequence = 0;
    bool canStopServers = false;
    std::vector<ServerSnapshot> servers;  // order matters for equality

    bool operator==(const SyncSnapshot&) const = default;
};

Json toJson(const SyncSnapshot& snapshot);
SyncSnapshot syncSnapshotFromJson(const Json& json);

}  // namespace lanternfig
