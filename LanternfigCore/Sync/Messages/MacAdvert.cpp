/*
 * Converts a computer's advert between its struct, its JSON object and the encoded text, the text
 * functions being thin wrappers over the object ones.
 */
#include "Sync/Messages/MacAdvert.h"

#include "Support/SyncCoding.h"

namespace lanternfig {

Json toJson(const MacAdvert& advert) {
    Json j = Json::object();
    j["name"] = advert.name;
    // An unset flag leaves the key out, and decodeOptional below reads an absent key as unset.
    if (advert.pairing) j["pairing"] = *advert.pairing;
    return j;
}

MacAdvert macAdvertFromJson(const Json& j) {
    MacAdvert advert;
    advert.name = json::decodeString(json::field(j, "name"), "name");
    advert.pairing = json::decodeOptional(j, "pairing", json::decodeBool);
    return advert;
}

std::string encodeMacAdvert(const MacAdvert& advert) { return SyncCoding::encode(toJson(advert)); }

MacAdvert decodeMacAdvert(std::string_view text) { return macAdvertFromJson(SyncCoding::decode(text)); }

}  // namespace lanternfig
