#pragma once

#include <mutex>

#include "Sync/TrustStore.h"
#include "Sync/TrustedDeviceTable.h"

namespace lanternfig {

// The trust store's rules without a file, for tests and for peers that keep
// nothing between runs.
class InMemoryTrustStore final : public TrustStore {
public:
    std::vector<TrustedDevice> all() override;
    std::optional<TrustedDevice> device(std::string_view id) override;
    void add(const DeviceInfo& info, Timestamp at) override;
    void revoke(std::string_view id, Timestamp at) override;
    void remove(std::string_view id) override;
    void touch(std::string_view id, Timestamp at) override;

private:
    std::mutex lock_;
    TrustedDeviceTable table_;
};

}  // namespace lanternfig
