#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Support/Timestamp.h"
#include "Support/Uuid.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/SyncSnapshot.h"
#include "Sync/Pairing/PairingPhase.h"

namespace lanternfig {

// A computer seen through its adverts: one the user may pair with.
struct DiscoveredMac {
    std::string id;    // the advert envelope's sender
    std::string name;  // as the advert says; outside text
    std::optional<bool> readyToPair;
    // A paired computer has the same name: pairing with this one replaces it.
    bool replacesPairedMac = false;

    bool operator==(const DiscoveredMac&) const = default;
};

// What a phone's screen shows of one paired computer.
struct MacState {
    DeviceInfo mac;
    std::optional<SyncSnapshot> snapshot;  // the last accepted one
    std::optional<Timestamp> receivedAt;
    bool revoked = false;     // revoked here, or the computer revoked this phone
    bool keyMissing = false;  // active, but no pair key is stored

    bool operator==(const MacState&) const = default;
};

// An open tunnel: local programs reach the computer's shared server at
// 127.0.0.1:`port` until `expiresAt`.
struct TunnelHandle {
    Uuid session;
    std::string macID;
    std::string serverID;
    std::uint16_t port = 0;  // the phone's listening port
    Timestamp expiresAt;

    bool operator==(const TunnelHandle&) const = default;
};

// What the client tells the phone application, in order.
struct PhoneClientEvent {
    struct PairingChanged {
        PairingPhase phase;
        bool operator==(const PairingChanged&) const = default;
    };
    struct MacRevokedUs {
        std::string macID;
        bool operator==(const MacRevokedUs&) const = default;
    };
    struct TunnelEnded {
        Uuid session;
        bool operator==(const TunnelEnded&) const = default;
    };
    // An advert or a snapshot was accepted, a pairing completed, a computer
    // was unpaired or revoked this phone: read the lists again.
    struct StateChanged {
        bool operator==(const StateChanged&) const = default;
    };

    using Value = std::variant<PairingChanged, MacRevokedUs, TunnelEnded, StateChanged>;
    Value value;

    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
    bool operator==(const PhoneClientEvent&) const = default;
};

}  // namespace lanternfig
