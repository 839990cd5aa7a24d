/*
 * Builds a device's identity record from its public key and converts it to and from JSON. The id
 * depends on the key alone: make derives it, and isConsistent derives it again to compare.
 * Decoding does not make that comparison, so a record read from JSON may hold an id and a key that
 * disagree.
 */
#include "Sync/Messages/DeviceInfo.h"

#include <algorithm>

#include "Support/RawValueTable.h"
#include "Support/Sha256.h"
#include "Support/SyncCoding.h"

namespace lanternfig {
namespace {

constexpr RawValueTable<DeviceRole, 2> deviceRoles{{{{DeviceRole::mac, "mac"}, {DeviceRole::phone, "phone"}}}};
constexpr std::size_t deviceIDBytes = 16;
constexpr std::size_t deviceKeySize = 65;

}  // namespace

std::string_view rawValue(DeviceRole role) { return deviceRoles.raw(role); }

std::optional<DeviceRole> deviceRoleFromRaw(std::string_view text) { return deviceRoles.parse(text); }

DeviceInfo DeviceInfo::make(std::string name, DeviceRole role, Bytes publicKey) {
    DeviceInfo info;
    // Has to run before the key is moved into the record below, which would leave nothing to hash.
    info.id = deriveID(publicKey);
    info.name = std::move(name);
    info.role = role;
    info.publicKey = std::move(publicKey);
    return info;
}

std::string DeviceInfo::deriveID(ByteView publicKey) {
    Sha256Digest digest = sha256(textOfBytes(publicKey));
    // Each byte gives two hex digits, so 16 of the digest's 32 bytes give 32 characters, the
    // length isWellFormedID expects.
    return hexLower(digest.data(), deviceIDBytes);
}

bool DeviceInfo::isWellFormedID(std::string_view text) {
    return text.size() == 2 * deviceIDBytes && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool DeviceInfo::isConsistent() const { return id == deriveID(publicKey) && publicKey.size() == deviceKeySize; }

Bytes DeviceInfo::pairingBytes() const {
    std::string_view roleText = rawValue(role);
    Bytes bytes(roleText.begin(), roleText.end());
    // Neither role text contains a zero byte, so this one marks where the key starts: "mac", the
    // zero and a 65-byte key make 69 bytes.
    bytes.push_back(0);
    bytes.insert(bytes.end(), publicKey.begin(), publicKey.end());
    return bytes;
}

Json toJson(const DeviceInfo& info) {
    Json j = Json::object();
    j["id"] = info.id;
    j["name"] = info.name;
    j["publicKey"] = SyncCoding::encodeBytes(info.publicKey);
    j["role"] = rawValue(info.role);
    return j;
}

DeviceInfo deviceInfoFromJson(const Json& j) {
    DeviceInfo info;
    info.id = json::decodeString(json::field(j, "id"), "id");
    info.name = json::decodeString(json::field(j, "name"), "name");
    info.publicKey = SyncCoding::decodeBytes(json::field(j, "publicKey"), "publicKey");
    info.role = json::decodeEnum(json::field(j, "role"), "role", deviceRoleFromRaw);
    return info;
}

}  // namespace lanternfig
