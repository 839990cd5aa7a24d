#pragma once

#include <filesystem>
#include <optional>

#include "Settings/SettingsBackend.h"
#include "Support/JsonFile.h"

namespace lanternfig {

// The settings as a JSON file, normally
// "$XDG_CONFIG_HOME/lanternfig/settings.json" (folder 0700, file 0600),
// written compact and whole through JsonFile: a crash in the middle of a save
// leaves the old or the new file; a file that cannot be read as a JSON object
// gives the defaults and is kept aside as "settings.json.corrupt" before the
// next save; a folder that cannot be written leaves the settings in memory,
// said once on stderr.
class SettingsFile final : public SettingsBackend {
public:
    explicit SettingsFile(std::filesystem::path path);

    // "<config home>/lanternfig/settings.json", or nothing without a config home.
    static std::optional<std::filesystem::path> standardPath();

    const std::filesystem::path& path() const { return file_.path(); }
    std::filesystem::path corruptPath() const { return file_.corruptPath(); }

    Json load() override;
    std::optional<Json> reload() override;
    void save(const Json& document) override;
    std::optional<std::filesystem::path> watchedFile() const override { return file_.path(); }

private:
    JsonFile file_;
    // What the last load or save left in the file, to tell the store's own
    // writes from someone else's.
    std::optional<std::string> lastBytes_;
    // The last unreadable text seen by reload, said once.
    std::optional<std::string> badBytes_;
};

}  // namespace lanternfig
