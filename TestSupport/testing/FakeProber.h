#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "Identification/HTTPProbing.h"

namespace lanternfig::testing {

// An in-memory prober: a fixed outcome per port (unreachable otherwise),
// every call recorded. When gated, each probe waits until the test releases
// its port, so tests decide the order in which probes finish.
class FakeProber final : public HTTPProbing {
public:
    struct Call {
        std::uint16_t port;
        std::vector<std::string> hosts;
        int finishedBefore;  // probes already finished when this one started
        int inFlight;        // probes running, this one included
    };

    explicit FakeProber(std::map<std::uint16_t, ProbeOutcome> outcomes = {}, bool gated = false)
        : outcomes_(std::move(outcomes)), gated_(gated) {}

    ProbeOutcome probe(std::uint16_t port, const std::vector<std::string>& hosts) const override {
        std::unique_lock lock(mutex_);
        ++inFlight_;
        calls_.push_back({port, hosts, finished_, inFlight_});
        changed_.notify_all();
        if (gated_) changed_.wait(lock, [&] { return released_.contains(port); });
        --inFlight_;
        ++finished_;
        changed_.notify_all();
        auto found = outcomes_.find(port);
        return found == outcomes_.end() ? ProbeOutcome::unreachable() : found->second;
    }

    // Waits (at most 10 s) until `count` probes have started.
    bool waitForCalls(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
    }

    // Waits (at most 10 s) until `count` probes have returned.
    bool waitForFinished(int count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_ >= count; });
    }

    void release(std::uint16_t port) {
        std::lock_guard lock(mutex_);
        released_.insert(port);
        changed_.notify_all();
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::vector<std::uint16_t> takeProbedPorts() {
        std::lock_guard lock(mutex_);
        std::vector<std::uint16_t> ports;
        for (const auto& call : calls_) ports.push_back(call.port);
        calls_.clear();
        return ports;
    }

private:
    const std::map<std::uint16_t, ProbeOutcome> outcomes_;
    const bool gated_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::vector<Call> calls_;
    mutable int inFlight_ = 0;
    mutable int finished_ = 0;
    std::set<std::uint16_t> released_;
};

}  // namespace lanternfig::testing
