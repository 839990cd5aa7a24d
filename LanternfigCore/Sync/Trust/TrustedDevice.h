#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"
#include "Sync/Messages/DeviceInfo.h"

namespace lanternfig {

// One paired peer: who it is, when it was paired, whether and when that
// pairing was revoked, and when it was last heard from.
struct TrustedDevice {
    DeviceInfo info;
    Timestamp pairedAt;
    std::optional<Timestamp> revokedAt;
    std::optional<Timestamp> lastSeen;

    bool isActive() const { return !revokedAt.has_value(); }
    bool operator==(const TrustedDevice&) const = default;
};

Json toJson(const TrustedDevice& device);
TrustedDevice trustedDeviceFromJson(const Json& json);

// The trusted-devices file: a JSON array of records. Nothing for text that is
// not such an array (not JSON, another shape, any bad element); records whose
// id does not match their key are dropped here, and of two records with one
// id the first wins.
namespace TrustFile {
std::optional<std::vector<TrustedDevice>> parse(std::string_view text);
std::string encode(const std::vector<TrustedDevice>& devices);
}  // namespace TrustFile

}  // namespace lanternfig
