/*
 * Converts the notice that ends a pairing to and from JSON; it does not compare the two device ids
 * with the signer or the receiver, which is the caller's part.
 */
#include "Sync/Messages/RevocationNotice.h"

#include "Support/SyncCoding.h"

namespace lanternfig {

Json toJson(const RevocationNotice& n) {
    Json j = Json::object();
    j["at"] = SyncCoding::encodeDate(n.at);
    j["from"] = n.from;
    j["revoked"] = n.revoked;
    return j;
}

RevocationNotice revocationNoticeFromJson(const Json& j) {
    RevocationNotice n;
    n.at = SyncCoding::decodeDate(json::field(j, "at"), "at");
    n.from = json::decodeString(json::field(j, "from"), "from");
    n.revoked = json::decodeString(json::field(j, "revoked"), "revoked");
    return n;
}

}  // namespace lanternfig
