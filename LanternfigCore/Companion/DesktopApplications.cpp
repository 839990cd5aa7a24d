#include "Companion/DesktopApplications.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "Support/DesktopEntry.h"
#include "Support/FileReading.h"
#include "Support/UserAccount.h"

namespace lanternfig {

namespace {

namespace fs = std::filesystem;

// The folder name right after `root` in `path`, when `path` lies inside that
// folder (a file directly under the root is not an application).
std::optional<std::string> folderAfter(std::string_view path, std::string_view root) {
    if (root.empty() || !path.starts_with(root)) return std::nullopt;
    auto rest = path.substr(root.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    return std::string(rest.substr(0, slash));
}

// AppImage's runtime mounts at /tmp/.mount_ + up to six letters of the image
// name + six random characters; the random tail is not part of the name.
std::optional<std::string> appImageName(std::string_view path) {
    auto folder = folderAfter(path, "/tmp/.mount_");
    if (!folder) return std::nullopt;
    constexpr std::size_t randomTail = 6;
    if (folder->size() > randomTail) folder->resize(folder->size() - randomTail);
    return folder;
}

// ~/Applications holds AppImage files as well as unpacked application folders.
std::optional<std::string> homeApplicationName(std::string_view path, const std::string& home) {
    std::string root = home + "/Applications/";
    if (auto folder = folderAfter(path, root)) return folder;
    if (!path.starts_with(root) || path.size() == root.size()) return std::nullopt;
    std::string file(path.substr(root.size()));
    for (std::string_view suffix : {".AppImage", ".appimage"}) {
        if (file.size() > suffix.size() && file.ends_with(suffix)) file.resize(file.size() - suffix.size());
    }
    return file;
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

// The absolute entries of a colon-separated list, as the base-directory
// rules read $XDG_DATA_DIRS and a shell reads PATH.
std::vector<fs::path> absoluteEntries(std::string_view list) {
    std::vector<fs::path> entries;
    while (!list.empty()) {
        auto colon = list.find(':');
        auto entry = list.substr(0, colon);
        if (entry.starts_with('/')) entries.emplace_back(entry);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return entries;
}

// The path a program runs from and, when it is a link, where the link leads:
// a launcher in /usr/bin often points into the application's /opt folder.
std::vector<fs::path> programLocations(const std::string& program, const std::vector<fs::path>& programFolders) {
    std::error_code error;
    fs::path path;
    if (program.starts_with('/')) {
        path = program;
    } else if (program.find('/') == std::string::npos) {
        // The first match on the search path, as the launcher would run it.
        for (const auto& folder : programFolders) {
            if (fs::exists(folder / program, error)) {
                path = folder / program;
                break;
            }
        }
    }
    if (path.empty()) return {};
    std::vector<fs::path> locations{path};
    if (fs::is_symlink(path, error)) {
        fs::path resolved = fs::canonical(path, error);
        if (!error) locations.push_back(resolved);
    }
    return locations;
}

}  // namespace

DesktopApplications::Roots DesktopApplications::Roots::system() {
    Roots roots;
    std::optional<std::string> dataHome = environmentValue("XDG_DATA_HOME");
    if (!dataHome || !dataHome->starts_with('/')) {
        auto home = realHomeDirectory();
        dataHome = home ? std::optional(*home + "/.local/share") : std::nullopt;
    }
    if (dataHome) roots.entryFolders.push_back(fs::path(*dataHome) / "applications");
    auto dataDirs = absoluteEntries(environmentValue("XDG_DATA_DIRS").value_or(""));
    if (dataDirs.empty()) dataDirs = {"/usr/local/share", "/usr/share"};
    for (const auto& folder : dataDirs) roots.entryFolders.push_back(folder / "applications");
    roots.programFolders = absoluteEntries(environmentValue("PATH").value_or("/usr/local/bin:/usr/bin:/bin"));
    return roots;
}

DesktopApplications::DesktopApplications(Roots roots, std::chrono::milliseconds recheckAfter, Clock clock,
                                         std::chrono::milliseconds waitForReading)
    : roots_(std::move(roots)),
      recheckAfter_(recheckAfter),
      clock_(std::move(clock)),
      waitForReading_(waitForReading),
      launchers_(std::make_shared<const Launchers>()) {}

DesktopApplications::~DesktopApplications() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

const std::shared_ptr<const DesktopApplications>& DesktopApplications::system() {
    // A scan or a stop asks from its own thread; it waits for a reading only
    // briefly and answers from the launchers read before when that is slow.
    static const std::shared_ptr<const DesktopApplications> instance = std::make_shared<const DesktopApplications>(
        Roots::system(), defaultRecheckAfter, std::chrono::steady_clock::now, systemWaitForReading);
    return instance;
}

std::shared_ptr<const DesktopApplications::Launchers> DesktopApplications::current() const {
    std::unique_lock guard(lock_);
    const auto now = clock_();
    if (!checked_ || now - checkedAt_ >= recheckAfter_) {
        // Asking the folders' times is cheap; only a change costs a reading.
        const bool first = !checked_;
        checked_ = true;
        checkedAt_ = now;
        if (first || stamps() != launchers_->stamps) {
            ++wanted_;
            if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
            wake_.notify_one();
        }
    }
    const std::uint64_t awaited = wanted_;
    read_.wait_for(guard, waitForReading_, [&] { return completed_ >= awaited || stopping_; });
    return launchers_;
}

void DesktopApplications::work() const {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stopping_ || completed_ < wanted_; });
        if (stopping_) return;
        const std::uint64_t answering = wanted_;
        guard.unlock();
        auto launchers = std::make_shared<const Launchers>(readLaunchers());
        guard.lock();
        launchers_ = std::move(launchers);
        completed_ = answering;
        read_.notify_all();
    }
}

std::optional<std::string> DesktopApplications::appName(std::string_view path,
                                                        const std::optional<std::string>& home) const {
    auto snap = folderAfter(path, roots_.snap);
    auto opt = snap ? std::nullopt : folderAfter(path, roots_.opt);
    if (snap || opt) {
        auto launchers = current();
        if (snap) return launchers->snaps.contains(*snap) ? snap : std::nullopt;
        return launchers->optFolders.contains(*opt) ? opt : std::nullopt;
    }
    if (auto name = folderAfter(path, "/var/lib/flatpak/app/")) return name;
    if (home && !home->empty()) {
        if (auto name = folderAfter(path, *home + "/.local/share/flatpak/app/")) return name;
        if (auto name = homeApplicationName(path, *home)) return name;
    }
    return appImageName(path);
}

std::vector<fs::path> DesktopApplications::watchedFolders() const {
    std::vector<fs::path> folders{roots_.snapEntries};
    folders.insert(folders.end(), roots_.entryFolders.begin(), roots_.entryFolders.end());
    return folders;
}

std::vector<DesktopApplications::FolderStamp> DesktopApplications::stamps() const {
    std::vector<FolderStamp> result;
    for (const auto& folder : watchedFolders()) {
        struct stat info {};
        FolderStamp stamp;
        if (::stat(folder.c_str(), &info) == 0) {
            stamp = FolderStamp{true, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ino};
        }
        result.push_back(stamp);
    }
    return result;
}

DesktopApplications::Launchers DesktopApplications::readLaunchers() const {
    Launchers launchers;
    // Stamped before reading: a change made while the folders are read shows
    // as a new stamp next time rather than being lost.
    launchers.stamps = stamps();
    // A folder time only moves in coarse steps, so a change in the same step
    // as this reading would leave the stamp as it is. While any folder was
    // changed that recently, the stamps are not trusted and the next look
    // reads again.
    const auto settled = std::chrono::system_clock::now() - stampStep;
    const auto settledSeconds = std::chrono::duration_cast<std::chrono::seconds>(settled.time_since_epoch()).count();
    for (const auto& stamp : launchers.stamps) {
        if (stamp.exists && stamp.seconds >= settledSeconds) {
            launchers.stamps.clear();
            break;
        }
    }
    std::error_code error;
    for (fs::directory_iterator it(roots_.snapEntries, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        auto underscore = file.find('_');
        if (underscore == std::string::npos || underscore == 0 || !file.ends_with(".desktop")) continue;
        launchers.snaps.insert(file.substr(0, underscore));
    }
    for (const auto& folder : roots_.entryFolders) {
        error.clear();
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (it->path().extension() != ".desktop") continue;
            // A FIFO, a device or a huge file among the entries is skipped:
            // no real launcher is one.
            int failure = 0;
            auto text = tryReadFile(it->path().c_str(), ReadLimit::desktopEntry, &failure);
            if (!text) {
                if ((failure == notRegularFileError || failure == fileTooLargeError) &&
                    skippedReported_.insert(it->path().string()).second) {
                    std::fprintf(stderr, "%s: skipped the desktop entry %s: %s\n", program_invocation_short_name,
                                 it->path().c_str(),
                                 failure == fileTooLargeError ? "larger than any launcher" : "not a regular file");
                }
                continue;
            }
            if (auto name = optFolderOfEntry(*text, roots_.opt, roots_.programFolders)) {
                launchers.optFolders.insert(*name);
            }
        }
    }
    return launchers;
}

std::optional<std::string> DesktopApplications::optFolderOfEntry(std::string_view entryText, std::string_view optRoot,
                                                                 const std::vector<fs::path>& programFolders) {
    const auto keys = DesktopEntry::mainGroup(entryText);
    auto value = [&](const char* key) -> std::optional<std::string> {
        auto found = keys.find(key);
        if (found == keys.end()) return std::nullopt;
        return found->second;
    };
    if (value("Hidden") == "true") return std::nullopt;  // the entry is deleted
    std::vector<std::string> programs;
    if (auto exec = value("Exec")) {
        if (auto arguments = DesktopEntry::parseExec(*exec)) programs.push_back(arguments->front());
    }
    if (auto tryExec = value("TryExec")) programs.push_back(DesktopEntry::unescapeValue(*tryExec));
    for (const auto& program : programs) {
        for (const auto& location : programLocations(program, programFolders)) {
            if (auto folder = folderAfter(location.string(), optRoot)) return folder;
        }
    }
    return std::nullopt;
}

}  // namespace lanternfig
