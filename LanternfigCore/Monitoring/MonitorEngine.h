#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "Discovery/ServerTracker.h"
#include "Monitoring/ListOptions.h"
#include "Monitoring/NotificationPolicy.h"
#include "Monitoring/NotificationRequest.h"
#include "Monitoring/NotificationSettings.h"

namespace lanternfig {

// Turns each scan into what the application shows and posts. The first scan
// is a silent baseline: its events are reported, its notifications withheld.
class MonitorEngine {
public:
    struct Output {
        std::vector<Server> visible;        // passing the options, in their order
        std::vector<Server> all;            // every tracked server by port, then pid
        std::ptrdiff_t hiddenCount = 0;     // tracked servers the options hide
        std::vector<Server> recentlyGone;   // gone servers passing the options, newest first
        std::vector<ServerEvent> events;    // the tracker's events of this scan
        std::vector<NotificationRequest> notifications;  // in posting order
        bool isBaseline = false;

        bool operator==(const Output&) const = default;
    };

    struct Presentation {
        std::vector<Server> visible;
        std::ptrdiff_t hiddenCount = 0;

        bool operator==(const Presentation&) const = default;
    };

    explicit MonitorEngine(double goneRetention);

    // One scan taken at `now`. `suppressPorts` are the ports the user stopped
    // during the last 30 s.
    Output ingest(const std::vector<Server>& servers, Timestamp now, const ListOptions& options,
                  const NotificationSettings& notifications, const std::set<std::uint16_t>& suppressPorts);

    // The tracked servers under new options; no events, no notifications.
    Presentation reapply(const ListOptions& options) const;

    const ServerTracker& tracker() const { return tracker_; }
    const NotificationPolicy& policy() const { return policy_; }

private:
    ServerTracker tracker_;
    NotificationPolicy policy_;
    bool baselineDone_ = false;
};

}  // namespace lanternfig
