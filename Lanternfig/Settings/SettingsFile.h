#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Settings/SettingsBackend.h"
#include "Support/JsonFile.h"

namespace lanternfig {

// The settings as a JSON file, normally
// "$XDG_CONFIG_HOME/lanternfig/settings.json" (folder 0700, file 0600),
// written compact and whole through JsonFile: a crash in the middle of a save
// leaves the old or the new file; a folder that cannot be written leaves the
// settings in memory, said once on stderr.
//
// A file that cannot be used, at launch or as an edit while the application
// runs (not JSON, too large, a link that loops, a FIFO), is said once per
// edit on stderr and changes nothing: the defaults at launch, the values in
// memory later. It is kept at once beside the file as "settings.json.corrupt"
// (or ".corrupt.2" and on, never over an earlier one), so a later edit or
// save loses none of the texts that were refused. A file that cannot even be
// looked at (a folder the user may not enter) is only said: once it can be
// read again, it is read. Nor is a file the user may not read (mode 000,
// another user's) damaged: it is said, left as it is and never written over,
// and the changes wait in memory until it can be read.
//
// A file that is a symbolic link (kept in a dotfiles folder) is read and
// written through the link, which stays (JsonFile). A document the file
// holds already, in whatever layout, is not written again.
//
// A document whose text would be larger than the readers take is refused
// whole and said, so the file is never one the next launch would refuse.
class SettingsFile final : public SettingsBackend {
public:
    explicit SettingsFile(std::filesystem::path path);

    // "<config home>/lanternfig/settings.json", or nothing without a config home.
    static std::optional<std::filesystem::path> standardPath();

    const std::filesystem::path& path() const { return file_.path(); }
    std::filesystem::path corruptPath() const { return file_.corruptPath(); }

    Json load() override;
    std::optional<Json> reload() override;
    SaveResult save(const Json& document) override;
    std::optional<std::filesystem::path> watchedFile() const override { return file_.path(); }
    std::string refusal() const override { return refusal_; }

    // What the settings window says when a change would make the file larger than is read back.
    static constexpr std::string_view tooLargeText =
        "That change wasn't saved: with it, the settings file would be larger than the 1 MiB Lanternfig reads "
        "back. Show some hidden ports or processes again to make room.";

private:
    // Says once per edit why `loaded` cannot be used and what follows
    // (`consequence`), and keeps it aside.
    void refuse(const JsonFile::Loaded& loaded, std::string_view opening, std::string_view consequence);

    JsonFile file_;
    // What the last load or save left in the file, to tell the store's own
    // writes from someone else's, and as an object, to tell a save that
    // changes nothing.
    std::optional<std::string> lastBytes_;
    std::optional<Json> lastDocument_;
    // The file is there but this user may not read it.
    bool closed_ = false;
    std::string refusal_;
    // What tells the last refused edit from the next: its text, or the
    // entry's identity when it could not be read.
    std::optional<std::string> lastRefused_;
};

}  // namespace lanternfig
