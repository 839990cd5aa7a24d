#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lanternfig::BusAddress {

// Where a D-Bus address (as in DBUS_SESSION_BUS_ADDRESS: entries such as
// "unix:path=/run/user/1000/bus,guid=…" separated by ';') says the bus
// listens, for a client of its own that speaks to the socket directly.
struct Socket {
    std::string name;   // a file's path, or an abstract name
    bool abstract = false;
    // The bus's identity as the address gives it ("guid="), empty when it
    // gives none. A client makes sure the bus answers with it: a socket
    // name can pass to another bus once its own has ended.
    std::string guid;
};

// The first entry of `address` that names a local socket (unix:path= or
// unix:abstract=), its values unescaped (%XX); nothing when no entry does,
// or one is malformed.
std::optional<Socket> localSocket(std::string_view address);

}  // namespace lanternfig::BusAddress
