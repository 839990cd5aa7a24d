#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Support/JsonCoding.h"
#include "Sync/Messages/SyncBytes.h"

namespace lanternfig {

enum class DeviceRole { mac, phone };

std::string_view rawValue(DeviceRole role);
std::optional<DeviceRole> deviceRoleFromRaw(std::string_view text);

// A device's identity: its P-256 public signing key (65-byte X9.63), and the
// id derived from it. Decoding takes the stored id as it is; whoever trusts a
// record checks `isConsistent` first.
struct DeviceInfo {
    std::string id;
    std::string name;
    DeviceRole role = DeviceRole::mac;
    Bytes publicKey;

    // The record of a key, with its derived id.
    static DeviceInfo make(std::string name, DeviceRole role, Bytes publicKey);

    // Lower-case hex of the first 16 bytes of SHA-256 of any bytes (32 characters).
    static std::string deriveID(ByteView publicKey);
    // Whether the text has the form every derived id has: 32 lower-case hex characters.
    static bool isWellFormedID(std::string_view text);

    // The id is exactly the derived one (checked first) and the key is 65 bytes.
    bool isConsistent() const;

    // The role's raw value, a zero byte, then the key: what pairing commits to.
    Bytes pairingBytes() const;

    bool operator==(const DeviceInfo&) const = default;
};

Json toJson(const DeviceInfo& info);
DeviceInfo deviceInfoFromJson(const Json& json);

}  // namespace lanternfig
