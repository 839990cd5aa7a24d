/*
 * Builds the key from a Server and carries it through JSON. The writer and the reader must keep
 * the same two names, port and processName, or keys already written can no longer be read.
 */
#include "Sync/Tunnel/SharedServerKey.h"

#include "Discovery/ServerModel.h"

namespace lanternfig {

SharedServerKey SharedServerKey::of(const Server& server) {
    return SharedServerKey{server.endpoint.port, server.process.name};
}

Json toJson(const SharedServerKey& key) {
    Json j = Json::object();
    j["port"] = key.port;
    j["processName"] = key.processName;
    return j;
}

SharedServerKey sharedServerKeyFromJson(const Json& j) {
    json::requireObject(j, "sharedServerKey");
    return SharedServerKey{json::decodeInteger<std::uint16_t>(json::field(j, "port"), "port"),
                           json::decodeString(json::field(j, "processName"), "processName")};
}

}  // namespace lanternfig
