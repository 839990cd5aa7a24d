#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "Sync/TrustStore.h"
#include "Sync/TrustedDeviceTable.h"

namespace lanternfig {

// The paired devices in "trusted-devices.json" (a private folder, a file only
// its owner reads), rewritten whole and renamed into place on every add,
// revoke and remove. One lock is held for each whole operation, the write
// included. One process owns the file.
//
// A file that exists but cannot be read or decoded reads as empty; before the
// next write replaces it, it is kept aside as "trusted-devices.json.corrupt",
// so a damaged file never silently erases every pairing.
class FileTrustStore final : public TrustStore {
public:
    static constexpr const char* fileName = "trusted-devices.json";
    static constexpr const char* corruptSuffix = ".corrupt";

    explicit FileTrustStore(std::filesystem::path path);

    // "$XDG_DATA_HOME/lanternfig/trusted-devices.json"; nothing without a home.
    static std::optional<std::filesystem::path> defaultPath();

    std::vector<TrustedDevice> all() override;
    std::optional<TrustedDevice> device(std::string_view id) override;
    void add(const DeviceInfo& info, Timestamp at) override;
    void revoke(std::string_view id, Timestamp at) override;
    void remove(std::string_view id) override;
    void touch(std::string_view id, Timestamp at) override;

private:
    void save();  // with lock_ held

    std::mutex lock_;
    std::filesystem::path path_;
    TrustedDeviceTable table_;
    bool keepAsideBeforeWrite_ = false;
};

}  // namespace lanternfig
