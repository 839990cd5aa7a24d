/*
 * Converts the published server list to and from JSON, handing each server to its own snapshot
 * coding. The sequence is carried over as it stands; comparing it with the last one kept is the
 * caller's task.
 */
#include "Sync/Messages/SyncSnapshot.h"

#include "Support/SyncCoding.h"

namespace lanternfig {

Json toJson(const SyncSnapshot& s) {
    Json j = Json::object();
    j["canStopServers"] = s.canStopServers;
    j["generatedAt"] = SyncCoding::encodeDate(s.generatedAt);
    // Left out when unset, not written as null; the reader's optional decode turns the missing key
    // back into an unset name.
    if (s.hostName) j["hostName"] = *s.hostName;
    j["macID"] = s.macID;
    j["macName"] = s.macName;
    j["sequence"] = s.sequence;
    j["servers"] = json::encodeList(s.servers);
    return j;
}

SyncSnapshot syncSnapshotFromJson(const Json& j) {
    SyncSnapshot s;
    s.canStopServers = json::decodeBool(json::field(j, "canStopServers"), "canStopServers");
    s.generatedAt = SyncCoding::decodeDate(json::field(j, "generatedAt"), "generatedAt");
    s.hostName = json::decodeOptional(j, "hostName", json::decodeString);
    s.macID = json::decodeString(json::field(j, "macID"), "macID");
    s.macName = json::decodeString(json::field(j, "macName"), "macName");
    s.sequence = json::decodeUInt64(json::field(j, "sequence"), "sequence");
    s.servers = json::decodeList(j, "servers", serverSnapshotFromJson);
    return s;
}

}  // namespace lanternfig
