#pragma once

#include <mutex>

#include "Sync/Trust/TrustStore.h"
#include "Sync/Trust/TrustedDeviceTable.h"

namespace lanternfig {

// A trust store over a table of records under one lock, held for the whole of
// each operation; a store that keeps its records somewhere saves them in
// `changed`, still under the lock.
class TableTrustStore : public TrustStore {
public:
    std::vector<TrustedDevice> all() final;
    std::optional<TrustedDevice> device(std::string_view id) final;
    void add(const DeviceInfo& info, Timestamp at) final;
    void revoke(std::string_view id, Timestamp at) final;
    void remove(std::string_view id) final;
    void touch(std::string_view id, Timestamp at) final;

protected:
    TableTrustStore() = default;
    explicit TableTrustStore(TrustedDeviceTable table) : table_(std::move(table)) {}
    // After add, revoke and remove (not touch), with the lock held.
    virtual void changed(const TrustedDeviceTable&) {}

private:
    std::mutex lock_;
    TrustedDeviceTable table_;
};

}  // namespace lanternfig
