#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// The computer's signed answer to a phone's stop command.
struct RemoteResult {
    enum class Outcome {
        terminated,
        respawned,
        stillRunning,          // "still_running": a forced stop may help
        refused,               // a protected process
        stale,                 // the listed server is no longer the same process
        permissionDenied,      // "permission_denied"
        failed,
        rejected,              // the command itself was refused; `message` says why
        companionUnavailable,  // "companion_unavailable"
    };

    std::string commandID;
    std::string macID;
    Outcome outcome = Outcome::failed;
    std::string message;  // an English sentence for the phone's user
    Timestamp at;

    bool operator==(const RemoteResult&) const = default;
};

std::string_view rawValue(RemoteResult::Outcome outcome);
std::optional<RemoteResult::Outcome> remoteOutcomeFromRaw(std::string_view text);

Json toJson(const RemoteResult& result);
RemoteResult remoteResultFromJson(const Json& json);

}  // namespace lanternfig
