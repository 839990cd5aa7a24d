#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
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
//
// Reading the launchers is a worker's job, never the asker's, and no lock is
// held while it reads: an asker waits for a reading it started at most
// `waitForReading` and then answers from the launchers read before, so a
// folder full of huge or odd entries cannot hold up a scan or a stop.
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

    // How soon a question looks at the folders again after a reading: new
    // launchers show within a second, and a burst of questions reads once.
    static constexpr std::chrono::milliseconds defaultRecheckAfter{1000};
    // How long a question waits for a reading under way before it answers
    // from the launchers read before.
    static constexpr std::chrono::milliseconds defaultWaitForReading{10000};
    // The shared instance's wait: a scan or a stop asks from its own thread
    // and must not stall on a slow folder.
    static constexpr std::chrono::milliseconds systemWaitForReading{250};
    // Folder times move in steps this coarse: a folder changed more recently
    // is read again next time, as its stamp may not show the change.
    static constexpr std::chrono::seconds stampStep{2};

    explicit DesktopApplications(Roots roots, std::chrono::milliseconds recheckAfter = defaultRecheckAfter,
                                 Clock clock = std::chrono::steady_clock::now,
                                 std::chrono::milliseconds waitForReading = defaultWaitForReading);
    ~DesktopApplications();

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

    // What one reading of the launchers found.
    struct Launchers {
        std::vector<FolderStamp> stamps;
        std::set<std::string, std::less<>> snaps;
        std::set<std::string, std::less<>> optFolders;
    };

    Launchers readLaunchers() const;
    std::vector<FolderStamp> stamps() const;
    std::vector<std::filesystem::path> watchedFolders() const;
    // The launchers to answer from, after asking for a fresh reading when due.
    std::shared_ptr<const Launchers> current() const;
    void work() const;

    const Roots roots_;
    const std::chrono::milliseconds recheckAfter_;
    const Clock clock_;
    const std::chrono::milliseconds waitForReading_;

    // Guards what follows; never held while files are read.
    mutable std::mutex lock_;
    mutable std::condition_variable wake_;  // the worker: a reading is wanted, or stop
    mutable std::condition_variable read_;  // askers: a reading completed
    mutable bool checked_ = false;
    mutable std::chrono::steady_clock::time_point checkedAt_;
    mutable std::uint64_t wanted_ = 0;     // readings asked for
    mutable std::uint64_t completed_ = 0;  // the last reading done answers up to this request
    mutable bool stopping_ = false;
    mutable std::shared_ptr<const Launchers> launchers_;
    mutable std::thread worker_;
    // Entries already said to be skipped; only the worker touches it.
    mutable std::set<std::string, std::less<>> skippedReported_;
};

}  // namespace lanternfig
