/*
 * Builds notification requests from two host events and posts nothing itself; that is left to the
 * caller.
 */
#include "Sync/SyncNotifications.h"

#include <string>

namespace lanternfig::SyncNotifications {

std::optional<NotificationRequest> remoteStop(const MacHostEvent::RemoteStop& event,
                                              const NotificationSettings& settings) {
    if (!settings.remoteKill) return std::nullopt;
    // Every outcome but `terminated` is titled as an attempt; the body carries the result's
    // message either way.
    const bool stopped = event.result.outcome == RemoteResult::Outcome::terminated;
    return NotificationRequest{NotificationRequest::Kind::remoteKill, remoteStopThread,
                               event.deviceName + (stopped ? " stopped a server" : " tried to stop a server"),
                               event.result.message, std::nullopt};
}

NotificationRequest tunnelOpened(const MacHostEvent::TunnelOpened& event) {
    // Port 3000 gives a title ending "is viewing :3000". The 30 minutes are fixed text matching
    // SyncController::tunnelLifetime (1800 s), so change both together.
    return NotificationRequest{
        NotificationRequest::Kind::tunnel, tunnelThread, event.deviceName + " is viewing :" + std::to_string(event.port),
        event.serverTitle +
            " is shared with your phone for 30 minutes. Stop sharing in Lanternfig's Settings \u2192 Phone.",
        event.port};
}

}  // namespace lanternfig::SyncNotifications
