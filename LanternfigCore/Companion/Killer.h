#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Companion/KillReport.h"
#include "Companion/ProcessSignal.h"
#include "Companion/ProtectionPolicy.h"
#include "Discovery/ServerModel.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// Stops one server, named by id, safely and verifiably: it rescans, finds the
// server, applies the protection policy to the fresh process, checks the pid is
// still that process, sends one signal, waits for the exit and then watches the
// port for a replacement. Every effect on the world is one of the operations
// below, so the whole algorithm runs against a fake process table and clock.
// Holds no state between calls; blocks its thread while it waits.
struct Killer {
    // The listening servers now; throws (any std::exception) when the socket table cannot be read.
    using Scan = std::function<std::vector<Server>()>;
    // Who holds the pid now; nothing when no such process exists.
    using Inspect = ProcessSignal::Inspect;
    // Whether the pid lives and, when a start (ticks after boot) is given,
    // still has it.
    using IsAlive = std::function<bool(std::int32_t pid, std::optional<std::uint64_t> startTicks)>;
    // Sends the signal to the process, unless the pid no longer holds it.
    using Send = std::function<SignalAttempt(const ProcessIdentity& process, int signal)>;
    using Sleep = std::function<void(double seconds)>;
    using Clock = std::function<Timestamp()>;

    ProtectionPolicy policy;
    Scan scan;
    Inspect inspect;
    IsAlive isAlive;
    Send send;
    Sleep sleep;
    // What the Companion stops with: 3 s for the process to exit after
    // SIGTERM, then 1.5 s of watching its port for a replacement.
    static constexpr double defaultGraceTimeout = 3.0;
    // A stop that could not look for its server because the Companion has no
    // descriptor left to read the socket table or /proc with.
    static constexpr std::string_view outOfDescriptorsText =
        "The Companion has run out of file descriptors and could not look for the server, so nothing was stopped. "
        "Try again in a moment; if this goes on, quit the Companion and open it again.";
    static constexpr double defaultSettleWindow = 1.5;

    double graceTimeout = defaultGraceTimeout;
    double settleWindow = defaultSettleWindow;
    double pollInterval = 0.1;
    Clock clock;

    // The production killer: the current policy, the kernel's socket table and
    // process table, signals through a pidfd after a last identity check, real
    // sleeps, polls every 0.1 s.
    static Killer live(double graceTimeout = defaultGraceTimeout, double settleWindow = defaultSettleWindow);

    // SIGKILL when `force`, else SIGTERM. Never throws; every outcome is a report.
    KillReport kill(std::string_view serverID, bool force) const;
};

}  // namespace lanternfig
