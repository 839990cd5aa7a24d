#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sync/Trust/TrustedDevice.h"

namespace lanternfig {

// The peers this device has paired with. Operations report no failure; every
// implementation may be used from any thread.
class TrustStore {
public:
    virtual ~TrustStore() = default;

    // Every record, earliest `pairedAt` first.
    virtual std::vector<TrustedDevice> all() = 0;
    virtual std::optional<TrustedDevice> device(std::string_view id) = 0;
    // A new pairing replaces any earlier record of the id: active, no lastSeen.
    virtual void add(const DeviceInfo& info, Timestamp at) = 0;
    virtual void revoke(std::string_view id, Timestamp at) = 0;
    virtual void remove(std::string_view id) = 0;
    // Records when the peer was last heard from, in memory only: it reaches a
    // file with the next add, revoke or remove.
    virtual void touch(std::string_view id, Timestamp at) = 0;

    // The record when it exists, is not revoked and its id matches its key:
    // whether a sender is a paired, unrevoked peer.
    std::optional<TrustedDevice> activeDevice(std::string_view id);
};

}  // namespace lanternfig
