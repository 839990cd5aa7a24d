/*
 * Copies the fields a phone needs out of a Server into a flat record, and carries that record
 * through JSON. The constructor takes a copy, so later changes to the server do not reach the
 * snapshot. Reading requires id, port, state, pid and processName; the other keys may be missing
 * and then leave their optional empty.
 */
#include "Discovery/ServerSnapshot.h"

namespace lanternfig {

// Fills scheme and exposure every time, so they are empty only in a default-made snapshot or one
// read from JSON without them. The shared flag stays empty here.
ServerSnapshot::ServerSnapshot(const Server& server)
    : id(server.id),
      port(server.endpoint.port),
      url(server.homepage),
      state(server.state),
      pid(server.process.pid),
      processName(server.process.name),
      scheme(server.endpoint.scheme),
      exposure(server.endpoint.exposure) {
    // Name and confidence are set together: a snapshot made from a server has both or neither.
    if (server.provider) {
        providerName = server.provider->name;
        providerConfidence = server.provider->confidence;
    }
}

Json toJson(const ServerSnapshot& value) {
    Json j = Json::object();
    j["id"] = value.id;
    j["port"] = value.port;
    if (value.providerName) j["providerName"] = *value.providerName;
    if (value.providerConfidence) j["providerConfidence"] = rawValue(*value.providerConfidence);
    if (value.url) j["url"] = value.url->text();
    j["state"] = rawValue(value.state);
    j["pid"] = value.pid;
    j["processName"] = value.processName;
    if (value.scheme) j["scheme"] = rawValue(*value.scheme);
    if (value.exposure) j["exposure"] = rawValue(*value.exposure);
    if (value.shared) j["shared"] = *value.shared;
    return j;
}

ServerSnapshot serverSnapshotFromJson(const Json& j) {
    ServerSnapshot s;
    s.id = json::decodeString(json::field(j, "id"), "id");
    s.port = json::decodeInteger<std::uint16_t>(json::field(j, "port"), "port");
    s.providerName = json::decodeOptional(j, "providerName", json::decodeString);
    // decodeOptional hands its decoder a value and a key, while decodeEnum also needs the parser,
    // so the lambda supplies it.
    s.providerConfidence = json::decodeOptional(j, "providerConfidence", [](const Json& v, std::string_view k) { return json::decodeEnum(v, k, confidenceFromRaw); });
    s.url = json::decodeOptional(j, "url", json::decodeUrl);
    s.state = json::decodeEnum(json::field(j, "state"), "state", serverStateFromRaw);
    s.pid = json::decodeInteger<std::int32_t>(json::field(j, "pid"), "pid");
    s.processName = json::decodeString(json::field(j, "processName"), "processName");
    s.scheme = json::decodeOptional(j, "scheme", [](const Json& v, std::string_view k) { return json::decodeEnum(v, k, schemeFromRaw); });
    s.exposure = json::decodeOptional(j, "exposure", [](const Json& v, std::string_view k) { return json::decodeEnum(v, k, exposureFromRaw); });
    s.shared = json::decodeOptional(j, "shared", json::decodeBool);
    return s;
}

}  // namespace lanternfig
