/*
 * Writes the four switches to JSON and reads them back; both functions must use the same key
 * names, or a saved value no longer loads.
 */
#include "Monitoring/NotificationSettings.h"

namespace lanternfig {

Json toJson(const NotificationSettings& settings) {
    return Json{{"newServer", settings.newServer},
                {"disappeared", settings.disappeared},
                {"respawned", settings.respawned},
                {"remoteKill", settings.remoteKill}};
}

NotificationSettings notificationSettingsFromJson(const Json& json) {
    NotificationSettings settings;
    // A failed read throws before the return, so the caller gets four stored values or none; the
    // struct's defaults never fill a gap.
    settings.newServer = json::decodeBool(json::field(json, "newServer"), "newServer");
    settings.disappeared = json::decodeBool(json::field(json, "disappeared"), "disappeared");
    settings.respawned = json::decodeBool(json::field(json, "respawned"), "respawned");
    settings.remoteKill = json::decodeBool(json::field(json, "remoteKill"), "remoteKill");
    return settings;
}

}  // namespace lanternfig
