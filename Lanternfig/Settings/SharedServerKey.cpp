#include "Settings/SharedServerKey.h"

namespace lanternfig {

Json toJson(const SharedServerKey& key) {
    Json json = Json::object();
    json["port"] = key.port;
    json["processName"] = key.processName;
    return json;
}

SharedServerKey sharedServerKeyFromJson(const Json& json) {
    json::requireObject(json, "sharedServers");
    return {json::decodeInteger<std::uint16_t>(json::field(json, "port"), "port"),
            json::decodeString(json::field(json, "processName"), "processName")};
}

Json toJson(const std::set<SharedServerKey>& keys) {
    Json list = Json::array();
    for (const auto& key : keys) list.push_back(toJson(key));
    return list;
}

std::set<SharedServerKey> sharedServerKeysFromJson(const Json& json) {
    json::requireArray(json, "sharedServers");
    std::set<SharedServerKey> keys;
    for (const auto& element : json) keys.insert(sharedServerKeyFromJson(element));
    return keys;
}

}  // namespace lanternfig
