#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Processes/IdentityCache.h"
#include "SocketTable/RawListener.h"
#include "SocketTable/SocketTableError.h"

// From listening sockets to servers: one server per port and owning process.
namespace lanternfig::Discovery {

using Inspection = std::function<std::optional<ProcessIdentity>(std::int32_t pid)>;

// Reads the socket table and inspects each owner. Throws SocketTableError
// unchanged when the table cannot be read or parsed. Owners' identities are
// kept between scans (see IdentityCache); `now` is the clock that ages them.
std::vector<Server> scan(Timestamp now);
std::vector<Server> scanWith(Timestamp now, IdentityCache& identities);

// Groups listeners by (port, pid) in the order each key first appears, merges
// their addresses (distinct, first-seen order), and builds one server per key,
// inspecting each key once. A process that cannot be inspected keeps a
// fallback identity named "pid N"; nothing is dropped. Never fails.
std::vector<Server> servers(const std::vector<RawListener>& listeners, Timestamp now, const Inspection& inspect);

}  // namespace lanternfig::Discovery
