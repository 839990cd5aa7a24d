#pragma once

#include <set>

#include "Support/JsonCoding.h"
#include "Sync/Tunnel/SharedServerKey.h"

namespace lanternfig {

// The setting "sharedServers": the servers the user shares with paired
// phones, as a JSON array of {"port", "processName"}; one bad element fails
// the whole set.
Json toJson(const std::set<SharedServerKey>& keys);
std::set<SharedServerKey> sharedServerKeysFromJson(const Json& json);

}  // namespace lanternfig
