#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Discovery/ServerModel.h"

namespace lanternfig {

// What came of asking to signal one process.
struct SignalAttempt {
    // 0 when the signal was sent, else the errno of the call that failed.
    int errorNumber = 0;
    // Set when the pid no longer belongs to the process that was chosen:
    // the sentence that says so. Nothing was sent then.
    std::optional<std::string> changed;

    bool operator==(const SignalAttempt&) const = default;
};

namespace ProcessSignal {

using Inspect = std::function<std::optional<ProcessIdentity>(std::int32_t pid)>;

// Why `fresh` (what the pid holds now) is not the process `expected` any more,
// or nothing when it still is. Starts (ticks after boot) and executable paths
// are compared only where both sides know them.
std::optional<std::string> identityChange(const ProcessIdentity& expected,
                                          const std::optional<ProcessIdentity>& fresh);

// Signals `expected.pid` only while it is still `expected`: opens a pidfd first,
// then checks the identity through `inspect`, then signals through the pidfd,
// so a pid that is reused after the check can never receive the signal.
// A pid <= 0 is never signalled (EINVAL). A process that is already gone gives ESRCH.
SignalAttempt sendToSameProcess(const ProcessIdentity& expected, int signal, const Inspect& inspect);

}  // namespace ProcessSignal

}  // namespace lanternfig
