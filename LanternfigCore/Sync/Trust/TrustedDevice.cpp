/*
 * Turns trust records into JSON and back, one at a time or as the whole file text. Reading takes
 * two passes: the list is decoded first, where a DecodingError rejects it whole, then inconsistent
 * and repeated records are left out one by one. Writing does no such filtering.
 */
#include "Sync/Trust/TrustedDevice.h"

#include <set>

#include "Support/SyncCoding.h"

namespace lanternfig {

Json toJson(const TrustedDevice& d) {
    Json j = Json::object();
    j["info"] = toJson(d.info);
    // An unset time leaves its key out of the object, so revokedAt appears only in revoked
    // records.
    if (d.lastSeen) j["lastSeen"] = SyncCoding::encodeDate(*d.lastSeen);
    j["pairedAt"] = SyncCoding::encodeDate(d.pairedAt);
    if (d.revokedAt) j["revokedAt"] = SyncCoding::encodeDate(*d.revokedAt);
    return j;
}

TrustedDevice trustedDeviceFromJson(const Json& j) {
    TrustedDevice d;
    d.info = deviceInfoFromJson(json::field(j, "info"));
    d.lastSeen = json::decodeOptional(j, "lastSeen", SyncCoding::decodeDate);
    d.pairedAt = SyncCoding::decodeDate(json::field(j, "pairedAt"), "pairedAt");
    d.revokedAt = json::decodeOptional(j, "revokedAt", SyncCoding::decodeDate);
    return d;
}

namespace TrustFile {

std::optional<std::vector<TrustedDevice>> parse(std::string_view text) {
    std::vector<TrustedDevice> decoded;
    try {
        Json list = SyncCoding::decode(text);
        json::requireArray(list, "trusted devices");
        for (const auto& element : list) decoded.push_back(trustedDeviceFromJson(element));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    std::vector<TrustedDevice> kept;
    std::set<std::string> ids;
    for (auto& device : decoded) {
        // The consistency test comes first, so a record with a false id cannot claim that id in
        // the set and push out a later good one.
        if (!device.info.isConsistent() || !ids.insert(device.info.id).second) continue;
        kept.push_back(std::move(device));
    }
    return kept;
}

std::string encode(const std::vector<TrustedDevice>& devices) { return SyncCoding::encode(json::encodeList(devices)); }

}  // namespace TrustFile
}  // namespace lanternfig
