#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "Sync/Messages/RemoteResult.h"
#include "Sync/Pairing/PairingPhase.h"
#include "Sync/Trust/CommandRejection.h"

namespace lanternfig {

// What the computer's sync host tells the application, one value per
// happening, in order. Names and ids that came from a peer are made
// printable before they get here.
struct MacHostEvent {
    // A validated stop command ran, or was answered as unavailable.
    struct RemoteStop {
        std::string deviceName;
        std::string serverID;
        RemoteResult result;
        bool operator==(const RemoteStop&) const = default;
    };
    // The command validator refused a phone's stop command.
    struct RejectedCommand {
        std::string deviceID;  // the sender
        CommandRejection reason = CommandRejection::malformed;
        bool operator==(const RejectedCommand&) const = default;
    };
    struct PairingChanged {
        PairingPhase phase;
        bool operator==(const PairingChanged&) const = default;
    };
    struct TunnelOpened {
        std::string deviceName;
        std::string serverTitle;
        std::uint16_t port = 0;
        bool operator==(const TunnelOpened&) const = default;
    };
    // Whatever ended it: expiry, either side, sharing stopped, revocation.
    struct TunnelClosed {
        std::string phoneID;
        std::uint16_t port = 0;
        bool operator==(const TunnelClosed&) const = default;
    };
    // A pairing completed, or a phone was revoked or forgotten on either side.
    struct DevicesChanged {
        bool operator==(const DevicesChanged&) const = default;
    };

    using Value = std::variant<RemoteStop, RejectedCommand, PairingChanged, TunnelOpened, TunnelClosed, DevicesChanged>;
    Value value;

    bool operator==(const MacHostEvent&) const = default;
};

// The longest peer name an event or a phase carries, in bytes.
inline constexpr std::size_t peerNameLimit = 64;

// A name or id a peer chose, as the host reports it: valid UTF-8, without
// controls or invisible format characters, bounded.
std::string reportedPeerText(std::string_view text);

}  // namespace lanternfig
