#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lanternfig {

// Tells which executables belong to a desktop application the user installed,
// as the desktop itself knows them. /opt and /snap also hold the runtimes
// developers serve with (Node.js from its snap, Python from /opt/conda, a JDK
// under /opt), so a folder there counts only when the desktop has a launcher
// for it: snapd exported a desktop entry for that snap, or an installed entry
// runs a program inside that /opt folder. Flatpak app folders, AppImage mounts
// and ~/Applications count as they are.
//
// The launchers are read once and read again only when one of their folders
// changes, which is looked at no more than once per `recheckAfter`; every
// other question is answered from memory. Safe to use from any thread.
class DesktopApplications {
public:
    struct Roots {
        std::string opt = "/opt/";
        std::string snap = "/snap/";
        // Where snapd exports the desktop entries of installed snaps.
        std::filesystem::path snapEntries = "/var/lib/snapd/desktop/applications";
        // The applications/ folders of $XDG_DATA_HOME and $XDG_DATA_DIRS.
        std::vector<std::filesystem::path> entryFolders;
        // Where an entry's bare program name ("Exec=code") is looked for.
        std::vector<std::filesystem::path> programFolders;

        // The real folders: the XDG data folders and PATH of this process.
        static Roots system();
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit DesktopApplications(Roots roots, std::chrono::milliseconds recheckAfter = std::chrono::seconds(1),
                                 Clock clock = std::chrono::steady_clock::now);

    DesktopApplications(const DesktopApplications&) = delete;
    DesktopApplications& operator=(const DesktopApplications&) = delete;

    // The one instance over the real folders, shared by the whole process.
    static const std::shared_ptr<const DesktopApplications>& system();

    const Roots& roots() const { return roots_; }

    // The application's name when `executablePath` belongs to one; `home` is
    // the user's home folder, for ~/Applications and the user's Flatpak folder.
    std::optional<std::string> appName(std::string_view executablePath, const std::optional<std::string>& home) const;

    // The folder under `optRoot` that a desktop entry's program lies in: its
    // Exec program or its TryExec, as written or through the links it follows.
    // Nothing for a malformed entry or one that runs nothing under `optRoot`.
    static std::optional<std::string> optFolderOfEntry(std::string_view entryText, std::string_view optRoot,
                                                       const std::vector<std::filesystem::path>& programFolders);

private:
    struct FolderStamp {
        bool exists = false;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        std::uint64_t inode = 0;
        bool operator==(const FolderStamp&) const = default;
    };

    void refreshLocked() const;
    std::vector<FolderStamp> stamps() const;
    std::vector<std::filesystem::path> watchedFolders() const;

    const Roots roots_;
    const std::chrono::milliseconds recheckAfter_;
    const Clock clock_;

    mutable std::mutex lock_;
    mutable bool read_ = false;
    mutable std::chrono::steady_clock::time_point checkedAt_;
    mutable std::vector<FolderStamp> stamps_;
    mutable std::set<std::string, std::less<>> snaps_;
    mutable std::set<std::string, std::less<>> optFolders_;
};

}  // namespace lanternfig
