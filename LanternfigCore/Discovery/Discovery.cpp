#include "Discovery/Discovery.h"

#include <algorithm>
#include <unordered_map>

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
        auto inspected = inspect(key.pid);
        ProcessIdentity identity = inspected ? std::move(*inspected) : fallbackIdentity(key.pid);
        auto& bound = addresses[key];
        Endpoint endpoint{key.port, Scheme::tcp, Endpoint::exposureOf(bound), std::move(bound)};
        result.emplace_back(std::move(endpoint), std::move(identity), std::nullopt, std::nullopt, std::nullopt,
                            ServerState::discovered, now, now);
    }
    return result;
}

std::vector<Server> scan(Timestamp now) { return scanWith(now, IdentityCache::shared()); }

std::vector<Server> scanWith(Timestamp now, IdentityCache& identities) {
    const auto listeners = SocketTable::listeners();
    const auto known = identities.identities(listeners, now);
    return servers(listeners, now, [&known](std::int32_t pid) -> std::optional<ProcessIdentity> {
        auto found = known.find(pid);
        if (found == known.end() || !found->second) return std::nullopt;
        return *found->second;
    });
}

}  // namespace lanternfig::Discovery
