#include "Discovery/Discovery.h"

#include <algorithm>
#include <unordered_map>

#include "Processes/ProcessInspector.h"
#include "SocketTable/SocketTable.h"

namespace lanternfig::Discovery {

namespace {

struct Key {
    std::uint16_t port;
    std::int32_t pid;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
        return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(key.port) << 32) ^
                                          static_cast<std::uint32_t>(key.pid));
    }
};

ProcessIdentity fallbackIdentity(std::int32_t pid) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.name = "pid " + std::to_string(pid);
    return identity;
}

}  // namespace

std::vector<Server> servers(const std::vector<RawListener>& listeners, Timestamp now, const Inspection& inspect) {
    std::vector<Key> keys;
    std::unordered_map<Key, std::vector<std::string>, KeyHash> addresses;
    for (const auto& listener : listeners) {
        const Key key{listener.port, listener.pid};
        auto [it, inserted] = addresses.try_emplace(key);
        if (inserted) keys.push_back(key);
        for (const auto& address : listener.addresses) {
            if (std::find(it->second.begin(), it->second.end(), address) == it->second.end()) {
                it->second.push_back(address);
            }
        }
    }

    std::vector<Server> result;
    result.reserve(keys.size());
    for (const Key& key : keys) {
        ProcessIdentity identity = inspect(key.pid).value_or(fallbackIdentity(key.pid));
        auto& bound = addresses[key];
        Endpoint endpoint{key.port, Scheme::tcp, Endpoint::exposureOf(bound), std::move(bound)};
        result.emplace_back(std::move(endpoint), std::move(identity), std::nullopt, std::nullopt, std::nullopt,
                            ServerState::discovered, now, now);
    }
    return result;
}

std::vector<Server> scan(Timestamp now) {
    const auto listeners = SocketTable::listeners();
    // One process often listens on many ports; within one scan it is the same
    // process, so it is read once.
    std::unordered_map<std::int32_t, std::optional<ProcessIdentity>> seen;
    return servers(listeners, now, [&seen](std::int32_t pid) {
        auto [it, inserted] = seen.try_emplace(pid);
        if (inserted) it->second = ProcessInspector::identity(pid);
        return it->second;
    });
}

}  // namespace lanternfig::Discovery
