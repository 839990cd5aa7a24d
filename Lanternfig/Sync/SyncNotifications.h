#pragma once

#include <optional>

#include "Monitoring/NotificationRequest.h"
#include "Monitoring/NotificationSettings.h"
#include "Sync/SyncCoreHeaders.h"

namespace lanternfig::SyncNotifications {

inline constexpr const char* remoteStopThread = "remote-stop";
inline constexpr const char* tunnelThread = "tunnel";

// A stop a phone asked for; nothing while the user turned these off.
std::optional<NotificationRequest> remoteStop(const MacHostEvent::RemoteStop& event,
                                              const NotificationSettings& settings);
// A phone opened a shared server; always posted.
NotificationRequest tunnelOpened(const MacHostEvent::TunnelOpened& event);

}  // namespace lanternfig::SyncNotifications
