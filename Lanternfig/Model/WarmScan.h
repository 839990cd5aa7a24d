#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Discovery/ServerModel.h"

namespace lanternfig {

// The servers of the model's last good pass, every one of them (the list
// options do not apply), for questions asked from other threads: the session
// bus answers from it rather than scanning and probing again.
class WarmScan {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // How old a pass may be and still answer: a little over the default poll
    // interval, so a server started a moment ago is not long missed.
    static constexpr std::chrono::seconds maxAge{5};

    explicit WarmScan(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

    // Any thread.
    void publish(std::vector<Server> servers);
    // The last pass failed: nothing answers until the next good one.
    void forget();
    // A stop ended this server: the pass answers without it, as old as it was.
    void leaveOut(const std::string& serverID);
    // The servers of a pass no older than `maxAge`, only those on `port`
    // when one is given; nothing when there is no such pass.
    std::optional<std::vector<Server>> recent(std::optional<std::int64_t> port = std::nullopt) const;

private:
    Clock clock_;
    mutable std::mutex lock_;
    std::optional<std::vector<Server>> servers_;
    std::chrono::steady_clock::time_point taken_{};
};

}  // namespace lanternfig
