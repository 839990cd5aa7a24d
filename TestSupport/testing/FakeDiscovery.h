#pragma once

// Service discovery that reports what the test tells it to, in place of the
// Avahi daemon.
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Sync/Local/ServiceDiscovery.h"

namespace lanternfig::testing {

class FakeDiscovery final : public ServiceDiscovery {
public:
    void advertise(std::uint16_t port, const std::string& deviceID, const std::string& name, Log) override {
        std::lock_guard lock(mutex_);
        advertised = {port, deviceID, name};
    }
    void browse(Results results, Log) override {
        std::lock_guard lock(mutex_);
        results_ = std::move(results);
    }
    void stop() override {}
    // Hands the browser `services` as the full current set.
    void publish(std::vector<DiscoveredService> services) {
        Results results;
        {
            std::lock_guard lock(mutex_);
            results = results_;
        }
        results(std::move(services));
    }
    std::tuple<std::uint16_t, std::string, std::string> advertised;

private:
    std::mutex mutex_;
    Results results_;
};

}  // namespace lanternfig::testing
