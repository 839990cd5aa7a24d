#pragma once

#include <filesystem>
#include <optional>

#include "Support/JsonFile.h"
#include "Sync/Trust/TableTrustStore.h"

namespace lanternfig {

// The paired devices in "trusted-devices.json" (a private folder, a file only
// its owner reads), rewritten whole and renamed into place on every add,
// revoke and remove, under the store's one lock. One process owns the file.
//
// A file that exists but cannot be read or decoded reads as empty; before the
// next write replaces it, it is kept aside as "trusted-devices.json.corrupt",
// so a damaged file never silently erases every pairing. Both that and a
// failed write are reported on standard error (JsonFile).
class FileTrustStore final : public TableTrustStore {
public:
    static constexpr const char* fileName = "trusted-devices.json";
    static constexpr const char* corruptSuffix = ".corrupt";

    explicit FileTrustStore(std::filesystem::path path);

    // "$XDG_DATA_HOME/lanternfig/trusted-devices.json"; nothing without a home.
    static std::optional<std::filesystem::path> defaultPath();

    // Whether the file could not be read or decoded when the store was made
    // (it then holds none of its records) and has not been replaced since.
    bool damaged() const { return file_.damaged(); }

private:
    static TrustedDeviceTable load(JsonFile& file);
    FileTrustStore(JsonFile file, int);

    void changed(const TrustedDeviceTable& table) override;

    JsonFile file_;
};

}  // namespace lanternfig
