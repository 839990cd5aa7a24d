#pragma once

#include <filesystem>
#include <optional>

#include "Settings/SettingsBackend.h"

namespace lanternfig {

// The settings as a JSON file, normally
// "$XDG_CONFIG_HOME/lanternfig/settings.json" (folder 0700, file 0600).
//
// Every save replaces the file in one rename, so a crash or a SIGKILL in the
// middle leaves the old or the new file, never a mix. A file that cannot be
// parsed as a whole is moved aside to "settings.json.corrupt" at load, so the
// first change does not silently destroy what the user may want back. When
// the folder cannot be written, the application keeps its settings in memory
// and says so once on stderr.
class SettingsFile final : public SettingsBackend {
public:
    explicit SettingsFile(std::filesystem::path path);

    // "<config home>/lanternfig/settings.json", or nothing without a config home.
    static std::optional<std::filesystem::path> standardPath();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path corruptPath() const;

    Json load() override;
    void save(const Json& document) override;

private:
    void warnOnce(const std::string& what);

    std::filesystem::path path_;
    bool warned_ = false;
};

}  // namespace lanternfig
