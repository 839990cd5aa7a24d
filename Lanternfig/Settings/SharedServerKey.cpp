/*
 * Codes a set of shared servers as a JSON array and back, element by element through the
 * single-key functions; repeated elements collapse into one.
 */
#include "Settings/SharedServerKey.h"

namespace lanternfig {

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
