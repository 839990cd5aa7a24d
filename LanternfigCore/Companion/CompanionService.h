#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Companion/CompanionHandling.h"
#include "Companion/KillReport.h"
#include "Companion/RecentStops.h"

namespace lanternfig {

// Answers the Companion's requests: status from its own facts, stops through
// the stop step after checking the server id. Its one piece of mutable state,
// the recent stops its status answers name, keeps a lock of its own, so any
// number of requests may be handled at once.
class CompanionService : public CompanionHandling {
public:
    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
    // Stops one server and says how it went; called once per valid stop request.
    using StopStep = std::function<CompanionKillResult(const std::string& serverID, bool force)>;
    using OnKill = std::function<void(const CompanionKillResult&)>;

    // `stop` defaults to liveStop(), what the Companion uses.
    explicit CompanionService(std::string version, StopStep stop = liveStop(), OnKill onKill = {},
                              MonotonicClock clock = std::chrono::steady_clock::now);

    // A fresh production Killer for every request: 3 s for the process to
    // exit, then 1.5 s of watching its port for a replacement.
    static StopStep liveStop();
    // The wire form of a stop's report, with its sentence for the user.
    static CompanionKillResult map(const KillReport& report);

    CompanionResponse handle(const CompanionRequest& request) override;

    // 8 to 64 hexadecimal digits, ASCII or fullwidth; anything else is refused
    // before anything is scanned or signalled.
    static bool isValidServerID(std::string_view text);
    // Halves away from zero: 0.125 gives 0.13.
    static double roundedToHundredths(double seconds);

private:
    std::string version_;
    StopStep stop_;
    OnKill onKill_;
    MonotonicClock clock_;
    std::chrono::steady_clock::time_point started_;
    std::shared_ptr<RecentStops> recentStops_ = std::make_shared<RecentStops>();
};

}  // namespace lanternfig
