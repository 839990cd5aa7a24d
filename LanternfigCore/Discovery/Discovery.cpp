/*
 * Turns the socket table into a list of servers. scanWith reads the listeners first, asks the
 * cache for the identities of exactly these, and hands servers a lookup into that result. servers
 * then groups the listeners and builds the list, without touching the socket table itself.
 */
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
        // The port fills the upper half and the pid the lower, so different keys give different
        // values. The unsigned cast keeps a negative pid from spreading its sign bits over the
        // port.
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
    struct Group {
        Key key;
        std::vector<std::string> addresses;
    };
    std::vector<Group> groups;
    groups.reserve(listeners.size());
    std::unordered_map<Key, std::size_t, KeyHash> index;
    index.reserve(listeners.size());
    for (const auto& listener : listeners) {
        const Key key{listener.port, listener.pid};
        // groups.size() is the position a new group is about to take; for a known key try_emplace
        // keeps the stored position.
        auto [it, inserted] = index.try_emplace(key, groups.size());
        if (inserted) groups.push_back(Group{key, {}});
        auto& bound = groups[it->second].addresses;
        for (const auto& address : listener.addresses) {
            if (std::find(bound.begin(), bound.end(), address) == bound.end()) bound.push_back(address);
        }
    }

    std::vector<Server> result;
    result.reserve(groups.size());
    for (auto& [key, bound] : groups) {
        auto inspected = inspect(key.pid);
        ProcessIdentity identity = inspected ? std::move(*inspected) : fallbackIdentity(key.pid);
        // Must be worked out before the next statement moves the addresses away.
        const Exposure exposure = Endpoint::exposureOf(bound);
        Endpoint endpoint{key.port, Scheme::tcp, exposure, std::move(bound)};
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
        // A pid without an entry and one whose entry is empty both end in the fallback identity.
        if (found == known.end() || !found->second) return std::nullopt;
        return *found->second;
    });
}

}  // namespace lanternfig::Discovery
