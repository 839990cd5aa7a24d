#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "Support/JsonCoding.h"

namespace lanternfig {

struct Server;

// A server the user shares with paired phones, named so that it survives a
// restart of the server: its port and the name of its process.
struct SharedServerKey {
    std::uint16_t port = 0;
    std::string processName;

    static SharedServerKey of(const Server& server);

    auto operator<=>(const SharedServerKey&) const = default;
};

Json toJson(const SharedServerKey& key);
SharedServerKey sharedServerKeyFromJson(const Json& json);

}  // namespace lanternfig

template <>
struct std::hash<lanternfig::SharedServerKey> {
    std::size_t operator()(const lanternfig::SharedServerKey& key) const noexcept {
        return std::hash<std::string>{}(key.processName) * 31 + key.port;
    }
};
