/*
 * Builds widget rows from a local server or a synced snapshot and converts the widget data to and
 * from JSON. Encoding and decoding mirror each other level by level, from data to sources to
 * servers, so a key renamed on one side has to change on the other. Optional values are left out
 * when empty.
 */
#include "Widget/WidgetData.h"

#include "Discovery/ServerURL.h"
#include "Monitoring/ServerLabels.h"
#include "Support/SyncCoding.h"
#include "Themes/Themes.h"

namespace lanternfig {

WidgetServer::WidgetServer(std::string id, std::uint16_t port, std::string title,
                           std::optional<std::string> subtitle, bool exposed, std::optional<Url> openURL,
                           std::string copyText)
    : id(std::move(id)),
      port(port),
      title(std::move(title)),
      subtitle(std::move(subtitle)),
      exposed(exposed),
      openURL(std::move(openURL)),
      copyText(std::move(copyText)) {}

namespace {

// A holder that cannot be seen has the stand-in name "pid 0", which names no process.
std::string processName(const Server& local) {
    return ServerLabels::holderUnseen(local) ? ServerLabels::unseenHolderPid : local.process.name;
}

}  // namespace

// An identified server shows the provider as title and the process as subtitle; any other shows
// the process as title and has no subtitle, so the same name does not appear twice.
WidgetServer::WidgetServer(const Server& local)
    : id(local.id),
      port(local.endpoint.port),
      title(local.provider ? local.provider->name : processName(local)),
      subtitle(local.provider ? std::optional(processName(local)) : std::nullopt),
      exposed(local.endpoint.exposure == Exposure::network),
      openURL(ServerURL::url(local.endpoint)),
      copyText(ServerURL::copyString(local.endpoint)) {}

// The process name is taken as it was synced, without the check for an unseen holder that the
// local constructor makes.
WidgetServer::WidgetServer(const ServerSnapshot& synced, const std::optional<std::string>& hostName)
    : id(synced.id),
      port(synced.port),
      title(synced.providerName ? *synced.providerName : synced.processName),
      subtitle(synced.providerName ? std::optional(synced.processName) : std::nullopt),
      exposed(synced.exposure == Exposure::network) {
    std::string portText = std::to_string(synced.port);
    // tcp is ruled out here, so whatever is not https is opened as http.
    if (exposed && hostName && synced.scheme != Scheme::tcp) {
        std::string scheme = synced.scheme == Scheme::https ? "https" : "http";
        openURL = Url::parse(scheme + "://" + *hostName + ":" + portText);
    }
    // A server without an address to open still gets something to paste: port 3000 on an unknown
    // host gives "localhost:3000", and a known host name takes the place of "localhost".
    copyText = openURL ? openURL->text() : hostName.value_or("localhost") + ":" + portText;
}

// Built on the first call and shared from then on; asking for the default id also builds the theme
// catalogue if nothing has yet.
const WidgetData& WidgetData::empty() {
    static const WidgetData value{Themes::defaultTheme().id, {}};
    return value;
}

namespace {


}  // namespace

Json toJson(const WidgetServer& value) {
    Json j = Json::object();
    j["id"] = value.id;
    j["port"] = value.port;
    j["title"] = value.title;
    if (value.subtitle) j["subtitle"] = *value.subtitle;
    j["exposed"] = value.exposed;
    if (value.openURL) j["openURL"] = value.openURL->text();
    j["copyText"] = value.copyText;
    return j;
}

Json toJson(const WidgetSource& value) {
    Json j = Json::object();
    j["id"] = value.id;
    j["name"] = value.name;
    j["updatedAt"] = SyncCoding::encodeDate(value.updatedAt);
    j["canStop"] = value.canStop;
    j["revoked"] = value.revoked;
    j["servers"] = json::encodeList(value.servers);
    return j;
}

Json toJson(const WidgetData& value) {
    Json j = Json::object();
    j["themeID"] = value.themeID;
    j["sources"] = json::encodeList(value.sources);
    return j;
}

// Only subtitle and openURL may be missing; the other keys are read through field() and are
// required.
WidgetServer widgetServerFromJson(const Json& j) {
    WidgetServer row;
    row.id = json::decodeString(json::field(j, "id"), "id");
    row.port = json::decodeInteger<std::uint16_t>(json::field(j, "port"), "port");
    row.title = json::decodeString(json::field(j, "title"), "title");
    row.subtitle = json::decodeOptional(j, "subtitle", json::decodeString);
    row.exposed = json::decodeBool(json::field(j, "exposed"), "exposed");
    row.openURL = json::decodeOptional(j, "openURL", json::decodeUrl);
    row.copyText = json::decodeString(json::field(j, "copyText"), "copyText");
    return row;
}

WidgetSource widgetSourceFromJson(const Json& j) {
    WidgetSource source;
    source.id = json::decodeString(json::field(j, "id"), "id");
    source.name = json::decodeString(json::field(j, "name"), "name");
    source.updatedAt = SyncCoding::decodeDate(json::field(j, "updatedAt"), "updatedAt");
    source.canStop = json::decodeBool(json::field(j, "canStop"), "canStop");
    source.revoked = json::decodeBool(json::field(j, "revoked"), "revoked");
    // Each element is decoded by widgetServerFromJson, so rows inside a source follow the same
    // rules as a single row.
    source.servers = json::decodeList(j, "servers", widgetServerFromJson);
    return source;
}

WidgetData widgetDataFromJson(const Json& j) {
    WidgetData data;
    data.themeID = json::decodeString(json::field(j, "themeID"), "themeID");
    data.sources = json::decodeList(j, "sources", widgetSourceFromJson);
    return data;
}

}  // namespace lanternfig
