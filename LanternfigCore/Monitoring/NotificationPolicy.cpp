/*
 * Turns the tracker's events into notification requests. The requests function sorts events into
 * appeared, disappeared and respawned lists, dropping those that the settings or list options
 * exclude, and the emit functions then apply the cooldown and choose between single and grouped
 * texts. The cooldown stamps in lastFired_ are the state carried from one call to the next.
 * remoteKill stands apart and uses neither stamps nor list options.
 */
#include "Monitoring/NotificationPolicy.h"

#include <algorithm>

#include "Monitoring/ListPresenter.h"
#include "Monitoring/ServerLabels.h"

namespace lanternfig {

namespace {

using Kind = NotificationRequest::Kind;

std::string displayName(const Server& server) { return ServerLabels::title(server); }

// " (pid N)" with the given lead inside, or nothing for a holder we could not
// see: its pid 0 names no process.
std::string pidNote(const Server& server, const std::string& lead = "") {
    if (ServerLabels::holderUnseen(server)) return {};
    return " (" + lead + "pid " + std::to_string(server.process.pid) + ")";
}

std::string threadID(Kind kind) { return "lanternfig." + std::string(rawValue(kind)); }

std::string portText(std::uint16_t port) { return ":" + std::to_string(port); }

// Ports are separated by two spaces, as in ":3000  :8080".
std::string joinedPorts(std::vector<std::string> ports) {
    std::string body;
    for (const auto& port : ports) {
        if (!body.empty()) body += "  ";
        body += port;
    }
    return body;
}

NotificationRequest individual(Kind kind, const Server& server) {
    // The process name goes inside the parentheses, as in "(node, pid 42)", and vanishes together
    // with the pid when the holder was not seen.
    if (kind == Kind::appeared) {
        return {kind, threadID(kind), "New server on " + portText(server.endpoint.port),
                displayName(server) + pidNote(server, server.process.name + ", "), server.endpoint.port};
    }
    return {kind, threadID(kind), "Server stopped on " + portText(server.endpoint.port),
            displayName(server) + pidNote(server) + " is no longer running.", server.endpoint.port};
}

// Takes its own copy of the ports to sort them as numbers, so 3000 is listed before 10000. A group
// belongs to no single port, hence the empty last field.
NotificationRequest grouped(Kind kind, std::vector<std::uint16_t> ports) {
    std::sort(ports.begin(), ports.end());
    std::vector<std::string> texts;
    for (auto port : ports) texts.push_back(portText(port));
    std::string count = std::to_string(ports.size());
    std::string title = kind == Kind::appeared ? count + " new servers" : count + " servers stopped";
    return {kind, threadID(kind), std::move(title), joinedPorts(std::move(texts)), std::nullopt};
}

// " (pid OLD → NEW)", leaving out a side whose holder we could not see.
std::string respawnPids(const Server& old, const Server& fresh) {
    const bool oldSeen = !ServerLabels::holderUnseen(old);
    const bool freshSeen = !ServerLabels::holderUnseen(fresh);
    if (oldSeen && freshSeen) {
        return " (pid " + std::to_string(old.process.pid) + " \u2192 " + std::to_string(fresh.process.pid) + ")";
    }
    // With only the new holder seen this gives " (pid 42)"; an old pid alone is not shown.
    return freshSeen ? pidNote(fresh) : std::string();
}

}  // namespace

// A check with a side effect: passing stamps the port, so call it only for a notification about to
// be sent. A refusal leaves the old stamp, so steady repeats cannot silence a port for good. With
// a cooldown of 30, events at 0, 10, 20 and 30 fire at 0 and 30.
bool NotificationPolicy::passesCooldown(Kind kind, std::uint16_t port, Timestamp now) {
    // The kind is part of the key, so a stop does not silence a later start on the same port.
    std::string key = std::string(rawValue(kind)) + ":" + std::to_string(port);
    auto it = lastFired_.find(key);
    // A stamp from the future (the clock went back) stays silent until the
    // cooldown has passed after it.
    if (it != lastFired_.end() && now - it->second < cooldown) return false;
    lastFired_.insert_or_assign(std::move(key), now);
    return true;
}

void NotificationPolicy::emitBatch(Kind kind, const std::vector<const Server*>& servers, Timestamp now,
                                   std::vector<NotificationRequest>& out) {
    std::vector<const Server*> kept;
    for (const Server* server : servers) {
        // Two servers on one port in the same batch share a key, so with a positive cooldown only
        // the first is kept.
        if (passesCooldown(kind, server->endpoint.port, now)) kept.push_back(server);
    }
    // Counted after the cooldown, so silenced servers do not push the rest into a group. A
    // negative maxIndividual counts as 0, and an empty batch ends here without output.
    if (kept.size() <= static_cast<std::size_t>(std::max(maxIndividual, 0))) {
        for (const Server* server : kept) out.push_back(individual(kind, *server));
        return;
    }
    std::vector<std::uint16_t> ports;
    for (const Server* server : kept) ports.push_back(server->endpoint.port);
    out.push_back(grouped(kind, std::move(ports)));
}

// Unlike emitBatch, a large batch yields single notifications and a group: with maxIndividual 3
// and five restarts, three single ones are followed by "5 servers restarted" naming all five
// ports.
void NotificationPolicy::emitRespawns(const std::vector<const ServerEvent*>& pairs, Timestamp now,
                                      std::vector<NotificationRequest>& out) {
    std::vector<const ServerEvent*> kept;
    for (const ServerEvent* pair : pairs) {
        if (passesCooldown(Kind::respawned, pair->server.endpoint.port, now)) kept.push_back(pair);
    }
    auto individualCount = std::min(kept.size(), static_cast<std::size_t>(std::max(maxIndividual, 0)));
    for (std::size_t i = 0; i < individualCount; ++i) {
        const Server& fresh = kept[i]->server;
        // Every event that gets here must carry its old server, since it is dereferenced
        // unchecked.
        const Server& old = *kept[i]->old;
        out.push_back({Kind::respawned, threadID(Kind::respawned), "Restarted on " + portText(fresh.endpoint.port),
                       displayName(fresh) + " came back with a new process" + respawnPids(old, fresh) + ".",
                       fresh.endpoint.port});
    }
    if (kept.size() <= individualCount) return;
    // The group repeats the ports already notified one by one, in text order.
    std::vector<std::string> texts;
    for (const ServerEvent* pair : kept) texts.push_back(portText(pair->server.endpoint.port));
    // Compared as text, ":10000" comes before ":3000", unlike the numeric order in grouped.
    std::sort(texts.begin(), texts.end());
    out.push_back({Kind::respawned, threadID(Kind::respawned), std::to_string(kept.size()) + " servers restarted",
                   joinedPorts(std::move(texts)), std::nullopt});
}

std::vector<NotificationRequest> NotificationPolicy::requests(const std::vector<ServerEvent>& events, Timestamp now,
                                                              const NotificationSettings& settings,
                                                              const ListOptions& options,
                                                              const std::set<std::uint16_t>& suppressPorts) {
    // Keeps the map from growing with every port ever seen. With a cooldown of 30, stamps aged 120
    // or more go; they could no longer hold anything back.
    std::erase_if(lastFired_, [&](const auto& entry) { return now - entry.second >= 4 * cooldown; });

    // A server the user stopped that is back by the next scan (a supervisor
    // restarted it) shows as a new process on its port in the same scan as
    // its old one leaving: that is the server coming back, not a new one.
    std::vector<ServerEvent> cameBack;
    // The respawned list below holds pointers into this vector, so it must not reallocate. At most
    // one entry is added per event, which makes this capacity enough.
    cameBack.reserve(events.size());
    std::vector<const Server*> stoppedHere;
    // A separate pass, so that a stopped server is found even if its event comes after that of its
    // replacement.
    for (const auto& event : events) {
        if (event.kind == ServerEvent::Kind::disappeared && suppressPorts.contains(event.server.endpoint.port)) {
            stoppedHere.push_back(&event.server);
        }
    }
    auto takeStopped = [&stoppedHere](std::uint16_t port) -> const Server* {
        auto found = std::find_if(stoppedHere.begin(), stoppedHere.end(),
                                  [port](const Server* server) { return server->endpoint.port == port; });
        if (found == stoppedHere.end()) return nullptr;
        const Server* old = *found;
        // Each stopped server is paired once; a second newcomer on the same port then counts as
        // new.
        stoppedHere.erase(found);
        return old;
    };

    std::vector<const Server*> appeared;
    std::vector<const Server*> disappeared;
    std::vector<const ServerEvent*> respawned;
    for (const auto& event : events) {
        switch (event.kind) {
            case ServerEvent::Kind::appeared:
                // Pairing comes before the settings are checked: a server that came back follows
                // the respawned setting and is not announced as new even when that setting is off.
                if (const Server* old = takeStopped(event.server.endpoint.port)) {
                    cameBack.push_back(ServerEvent::respawned(*old, event.server));
                    if (settings.respawned && ListPresenter::isVisible(event.server, options)) {
                        respawned.push_back(&cameBack.back());
                    }
                } else if (settings.newServer && ListPresenter::isVisible(event.server, options)) {
                    appeared.push_back(&event.server);
                }
                break;
            case ServerEvent::Kind::disappeared:
                // Events filtered out here never reach the cooldown, so a hidden server leaves no
                // stamp.
                if (settings.disappeared && ListPresenter::isVisible(event.server, options) &&
                    !suppressPorts.contains(event.server.endpoint.port)) {
                    disappeared.push_back(&event.server);
                }
                break;
            case ServerEvent::Kind::respawned:
                if (settings.respawned && ListPresenter::isVisible(event.server, options)) respawned.push_back(&event);
                break;
            // Changes to a running server are not notified.
            case ServerEvent::Kind::changed:
                break;
        }
    }

    std::vector<NotificationRequest> out;
    // The order of these calls is the posting order: new, stopped, restarted.
    emitBatch(Kind::appeared, appeared, now, out);
    emitBatch(Kind::disappeared, disappeared, now, out);
    emitRespawns(respawned, now, out);
    return out;
}

std::optional<NotificationRequest> NotificationPolicy::remoteKill(std::string_view deviceName, const Server& server,
                                                                  bool succeeded, const NotificationSettings& settings) {
    // Besides the server's own data, this setting alone decides. Repeated stops from a device are
    // each reported, since no cooldown is consulted.
    if (!settings.remoteKill) return std::nullopt;
    std::string device(deviceName);
    std::string title = succeeded ? "Stopped from " + device : "Stop requested from " + device + " failed";
    std::string body = displayName(server) + " on " + portText(server.endpoint.port) + pidNote(server) + ".";
    return NotificationRequest{Kind::remoteKill, "lanternfig.remotekill", std::move(title), std::move(body),
                               server.endpoint.port};
}

}  // namespace lanternfig
