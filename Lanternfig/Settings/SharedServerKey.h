#pragma once

#include <compare>
#include <cstdint>
#include <set>
#include <string>

#include "Support/JsonCoding.h"

namespace lanternfig {

// A server the user shares with paired phones, named by what survives a
// restart: its port and its process name.
struct SharedServerKey {
    std::uint16_t port = 0;
    std::string processName;

    auto operator<=>(const SharedServerKey&) const = default;
};

// {"port", "processName"}.
Json toJson(const SharedServerKey& key);
// Both keys required; throws DecodingError.
SharedServerKey sharedServerKeyFromJson(const Json& json);

// A JSON array of keys; one bad element fails the whole set.
Json toJson(const std::set<SharedServerKey>& keys);
std::set<SharedServerKey> sharedServerKeysFromJson(const Json& json);

}  // namespace lanternfig
