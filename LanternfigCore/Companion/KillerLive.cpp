#include "Companion/Killer.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "Discovery/Discovery.h"
#include "Processes/ProcessInspector.h"

namespace lanternfig {

namespace {

// Wall time for the records, advanced by the steady clock so that a stop's
// elapsed time never jumps with a clock change during the stop.
Killer::Clock steadyWallClock() {
    const Timestamp wallAtStart = Timestamp::now();
    const auto steadyAtStart = std::chrono::steady_clock::now();
    return [=] {
        return wallAtStart + std::chrono::duration<double>(std::chrono::steady_clock::now() - steadyAtStart).count();
    };
}

void sleepSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::llround(seconds * 1e9)));
}

}  // namespace

Killer Killer::live(double graceTimeout, double settleWindow) {
    Clock clock = steadyWallClock();
    return Killer{
        ProtectionPolicy::current(),
        [clock] { return Discovery::scan(clock()); },
        [](std::int32_t pid) { return ProcessInspector::identity(pid); },
        [](std::int32_t pid, std::optional<std::uint64_t> startTicks) {
            return ProcessInspector::isAlive(pid, startTicks);
        },
        [](const ProcessIdentity& process, int signal) {
            return ProcessSignal::sendToSameProcess(process, signal, ProcessInspector::identity);
        },
        sleepSeconds,
        graceTimeout,
        settleWindow,
        0.1,
        clock,
    };
}

}  // namespace lanternfig
