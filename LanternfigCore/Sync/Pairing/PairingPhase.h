#pragma once

#include <string>
#include <variant>

#include "Sync/Messages/DeviceInfo.h"

namespace lanternfig {

// Where a pairing attempt stands on one device. Each end keeps an optional
// phase (empty until its first attempt) and reports every change; phases
// are never written to a file or a message.
struct PairingPhase {
    // A pairing can start or has started; no code exists yet.
    // `afterAbandonedAttempt`: on the computer, another device's attempt in
    // this window stopped halfway (it went silent or away, or broke the
    // steps) and the window waits again.
    struct Waiting {
        bool afterAbandonedAttempt = false;
        bool operator==(const Waiting&) const = default;
    };
    // Both codes are computed: the user compares `code` with the one the
    // device named `peer` shows. `namesakeOfPaired`: on the computer, a
    // phone paired already goes by the same name, and this is another device.
    struct Verify {
        std::string code;
        std::string peer;
        bool namesakeOfPaired = false;
        bool operator==(const Verify&) const = default;
    };
    // This side's user confirmed; the other side has not decided.
    struct WaitingForPeer {
        std::string code;
        bool operator==(const WaitingForPeer&) const = default;
    };
    // Paired with this device (all four fields compare).
    struct Paired {
        DeviceInfo device;
        bool operator==(const Paired&) const = default;
    };
    // Ended without a pairing; `message` is a sentence for the user.
    struct Rejected {
        std::string message;
        bool operator==(const Rejected&) const = default;
    };
    // Ended because the window closed or the user cancelled.
    struct Expired {
        bool operator==(const Expired&) const = default;
    };

    using Value = std::variant<Waiting, Verify, WaitingForPeer, Paired, Rejected, Expired>;
    Value value;

    static PairingPhase waiting(bool afterAbandonedAttempt = false) { return {Waiting{afterAbandonedAttempt}}; }
    static PairingPhase verify(std::string code, std::string peer, bool namesakeOfPaired = false) {
        return {Verify{std::move(code), std::move(peer), namesakeOfPaired}};
    }
    static PairingPhase waitingForPeer(std::string code) { return {WaitingForPeer{std::move(code)}}; }
    static PairingPhase paired(DeviceInfo device) { return {Paired{std::move(device)}}; }
    static PairingPhase rejected(std::string message) { return {Rejected{std::move(message)}}; }
    static PairingPhase expired() { return {Expired{}}; }

    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    // An attempt is under way: waiting, verify or waitingForPeer. The other
    // three are final.
    bool isRunning() const { return is<Waiting>() || is<Verify>() || is<WaitingForPeer>(); }

    // The same case with equal values.
    bool operator==(const PairingPhase&) const = default;
};

}  // namespace lanternfig
