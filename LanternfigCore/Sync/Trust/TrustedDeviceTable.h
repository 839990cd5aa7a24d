#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sync/Trust/TrustedDevice.h"

namespace lanternfig {

// The records of a trust store keyed by device id, with the store's rules;
// the stores add the lock and, for the file, the saving.
class TrustedDeviceTable {
public:
    TrustedDeviceTable() = default;
    explicit TrustedDeviceTable(std::vector<TrustedDevice> devices);

    std::vector<TrustedDevice> all() const;
    std::vector<TrustedDevice> inStorageOrder() const;
    std::optional<TrustedDevice> device(std::string_view id) const;
    void add(const DeviceInfo& info, Timestamp at);
    void revoke(std::string_view id, Timestamp at);
    void remove(std::string_view id);
    void touch(std::string_view id, Timestamp at);

private:
    std::map<std::string, TrustedDevice, std::less<>> devices_;
};

}  // namespace lanternfig
