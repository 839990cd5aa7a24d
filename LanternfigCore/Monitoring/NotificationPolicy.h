#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Discovery/ServerTracker.h"
#include "Monitoring/ListOptions.h"
#include "Monitoring/NotificationRequest.h"
#include "Monitoring/NotificationSettings.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// Decides which tracker events become notifications and what they say: one
// per kind and port within the cooldown, bursts folded into one, nothing the
// list hides and no "stopped" for a port the user just stopped.
class NotificationPolicy {
public:
    NotificationPolicy(double cooldown = 30, int maxIndividual = 3) : cooldown(cooldown), maxIndividual(maxIndividual) {}

    // Seconds between two notifications of one kind for one port.
    double cooldown;
    // The largest batch notified one server at a time; not negative.
    int maxIndividual;

    // The requests of one scan in posting order: appearances, disappearances,
    // respawns. `suppressPorts` (stopped by the user in the last 30 s) keeps
    // disappearances quiet only; a new process on such a port in the scan its
    // old one left is told as that server coming back.
    std::vector<NotificationRequest> requests(const std::vector<ServerEvent>& events, Timestamp now,
                                              const NotificationSettings& settings, const ListOptions& options,
                                              const std::set<std::uint16_t>& suppressPorts);

    // The notification for a stop asked by a paired phone; no cooldown.
    static std::optional<NotificationRequest> remoteKill(std::string_view deviceName, const Server& server,
                                                         bool succeeded, const NotificationSettings& settings);

private:
    // Whether the kind may notify for the port now; records the time when it may.
    bool passesCooldown(NotificationRequest::Kind kind, std::uint16_t port, Timestamp now);
    void emitBatch(NotificationRequest::Kind kind, const std::vector<const Server*>& servers, Timestamp now,
                   std::vector<NotificationRequest>& out);
    void emitRespawns(const std::vector<const ServerEvent*>& pairs, Timestamp now,
                      std::vector<NotificationRequest>& out);

    // "kind:port" -> when it last notified, alone or in a group.
    std::unordered_map<std::string, Timestamp> lastFired_;
};

}  // namespace lanternfig
