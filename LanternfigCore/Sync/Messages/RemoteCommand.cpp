/*
 * Converts a stop command to and from a JSON object. Reading fills the fields without comparing
 * them, so whether the command has expired or names this computer is left to the caller.
 */
#include "Sync/Messages/RemoteCommand.h"

#include "Support/SyncCoding.h"

namespace lanternfig {

Json toJson(const RemoteCommand& c) {
    Json j = Json::object();
    j["expiresAt"] = SyncCoding::encodeDate(c.expiresAt);
    j["force"] = c.force;
    j["id"] = c.id;
    j["issuedAt"] = SyncCoding::encodeDate(c.issuedAt);
    j["issuer"] = c.issuer;
    j["serverID"] = c.serverID;
    j["target"] = c.target;
    return j;
}

RemoteCommand remoteCommandFromJson(const Json& j) {
    RemoteCommand c;
    c.expiresAt = SyncCoding::decodeDate(json::field(j, "expiresAt"), "expiresAt");
    // Read as a required field, so the struct's default of false does not stand in for a missing
    // key.
    c.force = json::decodeBool(json::field(j, "force"), "force");
    c.id = json::decodeString(json::field(j, "id"), "id");
    c.issuedAt = SyncCoding::decodeDate(json::field(j, "issuedAt"), "issuedAt");
    c.issuer = json::decodeString(json::field(j, "issuer"), "issuer");
    c.serverID = json::decodeString(json::field(j, "serverID"), "serverID");
    c.target = json::decodeString(json::field(j, "target"), "target");
    return c;
}

}  // namespace lanternfig
