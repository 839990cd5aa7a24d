#include "Discovery/ServerTracker.h"

#include <algorithm>

namespace lanternfig {

namespace {

// The first difference that is worth an event; the state and the sighting
// times never are.
bool differsVisibly(const Server& stored, const Server& merged) {
    return stored.endpoint != merged.endpoint || stored.provider != merged.provider ||
           stored.homepage != merged.homepage || stored.pageTitle != merged.pageTitle;
}

Server merge(const Server& stored, const Server& scanned, Timestamp now) {
    Server merged = stored;
    merged.state = ServerState::active;
    merged.lastSeen = now;
    merged.endpoint = scanned.endpoint;
    // A probe that found nothing this time does not erase what an earlier one found.
    if (scanned.provider) merged.provider = scanned.provider;
    if (scanned.homepage) merged.homepage = scanned.homepage;
    if (scanned.pageTitle) merged.pageTitle = scanned.pageTitle;
    return merged;
}

// A respawn is the same program started again: the same executable (the same
// name when either path is unknown) run by the same user. A holder we cannot
// see (pid 0) could be anything, and another program on the freed port is a
// new server, not the old one coming back.
bool sameProgram(const ProcessIdentity& old, const ProcessIdentity& fresh) {
    if (old.pid <= 0 || fresh.pid <= 0) return false;
    if (old.uid && fresh.uid && *old.uid != *fresh.uid) return false;
    if (old.executablePath && fresh.executablePath) return *old.executablePath == *fresh.executablePath;
    return old.name == fresh.name;
}

}  // namespace

std::vector<ServerEvent> ServerTracker::update(const std::vector<Server>& scan, Timestamp now) {
    // Ordered by id, the first record of a repeated id wins.
    std::map<std::string, const Server*> index;
    for (const auto& server : scan) index.try_emplace(server.id, &server);

    std::vector<ServerEvent> events;
    for (const auto& [id, scanned] : index) {
        if (auto known = active_.find(id); known != active_.end()) {
            Server merged = merge(known->second, *scanned, now);
            bool changed = differsVisibly(known->second, merged);
            known->second = merged;
            if (changed) events.push_back(ServerEvent::changed(std::move(merged)));
            continue;
        }
        Server fresh = *scanned;
        fresh.state = ServerState::discovered;
        fresh.firstSeen = now;
        fresh.lastSeen = now;
        // A server of the last scan that this one lacks, on the same port and
        // of the same program, was replaced in one go (a supervisor restarted
        // it between two scans): that is its respawn and its only event,
        // whatever older process of the port is still among the gone ones.
        auto replaced = std::find_if(active_.begin(), active_.end(), [&](const auto& entry) {
            const Server& candidate = entry.second;
            return !index.contains(entry.first) && candidate.endpoint.port == fresh.endpoint.port &&
                   sameProgram(candidate.process, fresh.process);
        });
        active_.insert_or_assign(id, fresh);
        if (replaced != active_.end()) {
            Server old = std::move(replaced->second);
            active_.erase(replaced);
            old.state = ServerState::disappeared;
            events.push_back(ServerEvent::respawned(std::move(old), std::move(fresh)));
            continue;
        }
        // An id never matches its own old record: that is the same process
        // seen again, not a replacement.
        auto gone = std::find_if(recentlyGone_.begin(), recentlyGone_.end(), [&](const Server& candidate) {
            return candidate.endpoint.port == fresh.endpoint.port && candidate.id != fresh.id &&
                   sameProgram(candidate.process, fresh.process);
        });
        if (gone != recentlyGone_.end()) {
            Server old = std::move(*gone);
            recentlyGone_.erase(gone);
            events.push_back(ServerEvent::respawned(std::move(old), std::move(fresh)));
        } else {
            events.push_back(ServerEvent::appeared(std::move(fresh)));
        }
    }

    std::vector<ServerEvent> disappearances;
    for (auto it = active_.begin(); it != active_.end();) {
        if (index.contains(it->first)) {
            ++it;
            continue;
        }
        Server gone = std::move(it->second);
        it = active_.erase(it);
        gone.state = ServerState::disappeared;
        recentlyGone_.insert(recentlyGone_.begin(), gone);
        disappearances.push_back(ServerEvent::disappeared(std::move(gone)));
    }

    std::erase_if(recentlyGone_, [&](const Server& server) { return now - server.lastSeen > goneRetention; });
    auto keep = static_cast<std::size_t>(std::max(maxGone, 0));
    if (recentlyGone_.size() > keep) recentlyGone_.erase(recentlyGone_.begin() + static_cast<std::ptrdiff_t>(keep), recentlyGone_.end());

    events.insert(events.end(), std::make_move_iterator(disappearances.begin()),
                  std::make_move_iterator(disappearances.end()));
    return events;
}

std::vector<Server> ServerTracker::servers() const {
    std::vector<Server> result;
    result.reserve(active_.size());
    for (const auto& [id, server] : active_) result.push_back(server);
    std::sort(result.begin(), result.end(), [](const Server& a, const Server& b) {
        if (a.endpoint.port != b.endpoint.port) return a.endpoint.port < b.endpoint.port;
        return a.process.pid < b.process.pid;
    });
    return result;
}

}  // namespace lanternfig
