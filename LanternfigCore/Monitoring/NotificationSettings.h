#pragma once

#include "Support/JsonCoding.h"

namespace lanternfig {

// The user's four notification switches.
struct NotificationSettings {
    bool newServer = false;
    bool disappeared = true;
    bool respawned = true;
    bool remoteKill = true;

    bool anyEnabled() const { return newServer || disappeared || respawned || remoteKill; }

    bool operator==(const NotificationSettings&) const = default;
};

// {"newServer", "disappeared", "respawned", "remoteKill"}, in that order.
Json toJson(const NotificationSettings& settings);
// All four keys are required (DecodingError otherwise); other keys are ignored.
NotificationSettings notificationSettingsFromJson(const Json& json);

}  // namespace lanternfig
