#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Discovery/ServerSnapshot.h"
#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"
#include "Support/Url.h"

namespace lanternfig {

// One row of the widget, also the row type of the port look-up.
struct WidgetServer {
    std::string id;
    std::uint16_t port = 0;
    // The provider's name when the server was identified, else the process
    // name ("pid unknown" for a holder that cannot be seen).
    std::string title;
    // The process name, present only when `title` is a provider's name.
    std::optional<std::string> subtitle;
    // Reachable from other devices (network rather than loopback exposure).
    bool exposed = false;
    std::optional<Url> openURL;
    std::string copyText;

    WidgetServer() = default;
    WidgetServer(std::string id, std::uint16_t port, std::string title, std::optional<std::string> subtitle,
                 bool exposed, std::optional<Url> openURL, std::string copyText);

    // The application's row for one of its own servers.
    explicit WidgetServer(const Server& local);

    // The row a phone builds for a server of a paired computer whose host name
    // it may know. Only a network-exposed, non-tcp server with a known host
    // gets an address to open: a loopback server cannot be reached by name.
    WidgetServer(const ServerSnapshot& synced, const std::optional<std::string>& hostName);

    bool operator==(const WidgetServer&) const = default;
};

// One machine's rows.
struct WidgetSource {
    // The application writes its own list under "local".
    std::string id;
    std::string name;
    Timestamp updatedAt;
    bool canStop = false;
    // The reader's pairing with that machine was removed; the application
    // always writes false.
    bool revoked = false;
    // In the writer's order; the widget sorts them.
    std::vector<WidgetServer> servers;

    bool operator==(const WidgetSource&) const = default;
};

// The content of the widget data file.
struct WidgetData {
    std::string themeID;
    std::vector<WidgetSource> sources;

    // What the widget shows when no file can be read: the default theme, no sources.
    static const WidgetData& empty();

    bool operator==(const WidgetData&) const = default;
};

// Sync-coding JSON objects (dates in milliseconds since 1970, optionals left out).
Json toJson(const WidgetServer& value);
Json toJson(const WidgetSource& value);
Json toJson(const WidgetData& value);

// Each throws DecodingError for a missing required key, a wrong type, a port
// outside 0 to 65535 or an address that is not a URL; unknown keys are ignored.
WidgetServer widgetServerFromJson(const Json& json);
WidgetSource widgetSourceFromJson(const Json& json);
WidgetData widgetDataFromJson(const Json& json);

}  // namespace lanternfig
