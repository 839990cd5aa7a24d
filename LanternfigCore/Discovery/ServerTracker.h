#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// What one scan changed about one server.
struct ServerEvent {
    // In this order: events of one kind sort before those of the next.
    enum class Kind { appeared, disappeared, respawned, changed };

    Kind kind;
    // appeared: the new record; disappeared: the gone record; respawned: the
    // new record; changed: the merged record.
    Server server;
    // respawned only: the gone record whose port the new one took.
    std::optional<Server> old;

    static ServerEvent appeared(Server server) { return {Kind::appeared, std::move(server), std::nullopt}; }
    static ServerEvent disappeared(Server server) { return {Kind::disappeared, std::move(server), std::nullopt}; }
    static ServerEvent respawned(Server old, Server fresh) { return {Kind::respawned, std::move(fresh), std::move(old)}; }
    static ServerEvent changed(Server server) { return {Kind::changed, std::move(server), std::nullopt}; }

    bool operator==(const ServerEvent&) const = default;
};

// Remembers the servers of the previous scan by id and turns each new scan
// into events. A plain value: the caller passes the time, nothing is saved.
class ServerTracker {
public:
    ServerTracker(double goneRetention, int maxGone) : goneRetention(goneRetention), maxGone(maxGone) {}

    // Seconds an entry stays in recentlyGone, counted from its lastSeen.
    double goneRetention;
    // Most entries recentlyGone keeps; not negative.
    int maxGone;

    // Merges one scan taken at `now`; events of known and new ids first, in
    // ascending id order, then the disappearances in ascending id order. A new
    // id is the respawn of a server this scan lacks on its port, run by the
    // same program; else of the newest such gone record; else it appeared.
    // A server replaced within one scan therefore makes one event, never a
    // disappearance beside a respawn of something older.
    std::vector<ServerEvent> update(const std::vector<Server>& scan, Timestamp now);

    // The servers of the last scan, by id.
    const std::map<std::string, Server>& active() const { return active_; }
    // Servers that went away, newest first.
    const std::vector<Server>& recentlyGone() const { return recentlyGone_; }
    // The active servers by port, then pid.
    std::vector<Server> servers() const;

private:
    std::map<std::string, Server> active_;
    std::vector<Server> recentlyGone_;
};

}  // namespace lanternfig
