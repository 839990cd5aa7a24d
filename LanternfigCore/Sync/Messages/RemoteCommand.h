#pragma once

#include <string>

#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// A phone's signed request that the computer stop one of its listed servers.
// Every field is required.
struct RemoteCommand {
    std::string id;        // the computer accepts each id once
    std::string issuer;    // the signing phone's device id
    std::string target;    // the computer's device id
    std::string serverID;  // as listed in the snapshot: 8 to 64 hex digits
    bool force = false;
    Timestamp issuedAt;
    Timestamp expiresAt;

    bool operator==(const RemoteCommand&) const = default;
};

Json toJson(const RemoteCommand& command);
RemoteCommand remoteCommandFromJson(const Json& json);

}  // namespace lanternfig
