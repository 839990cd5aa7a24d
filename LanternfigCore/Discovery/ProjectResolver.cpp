/*
 * Derives a server's project from the working directory of its process. project asks the shared
 * cache first and otherwise calls resolve, which climbs to the nearest git root or settles for the
 * directory itself. Results without a project are cached too. The cache locks each operation
 * separately, so two threads may resolve the same directory at once, and the later store wins.
 */
#include "Discovery/ProjectResolver.h"

#include <array>
#include <cstdlib>
#include <filesystem>

#include "Support/PathText.h"
#include "Support/UserAccount.h"

namespace lanternfig {

namespace {

// Folders whose processes are never a project: the system's own trees, and
// on Linux the virtual file systems, runtime state and package stores.
constexpr std::array<std::string_view, 15> excludedPrefixes{
    "/System/", "/usr/",  "/bin/",  "/sbin/", "/Applications/", "/Library/", "/private/var/", "/var/",
    "/opt/homebrew/Cellar/", "/etc/", "/proc/", "/sys/", "/run/", "/snap/", "/nix/store/"};

// Leaves a lone slash standing, so the root stays "/" and does not become empty.
void trimTrailingSlashes(std::string& path) {
    while (path.size() >= 2 && path.back() == '/') path.pop_back();
}

// "/a/b" -> "/a", "/a" -> "/", "a" -> "".
std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    std::string parent = path.substr(0, slash);
    // Doubled slashes would otherwise remain: "/a//b" is cut to "/a/" and then trimmed to "/a".
    trimTrailingSlashes(parent);
    return parent;
}

}  // namespace

// The outer optional is empty when the directory is not in the cache, the inner one when it is
// known to have no project.
std::optional<std::optional<Project>> ProjectCache::lookup(const std::string& workingDirectory) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(workingDirectory);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void ProjectCache::store(const std::string& workingDirectory, const std::optional<Project>& project) {
    std::lock_guard lock(mutex_);
    // The test comes before the insertion, so the map can hold capacity + 1 entries before it is
    // emptied as a whole.
    if (entries_.size() > capacity) entries_.clear();
    entries_.insert_or_assign(workingDirectory, project);
}

std::size_t ProjectCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

ProjectCache& ProjectCache::shared() {
    static ProjectCache cache;
    return cache;
}

namespace ProjectResolver {

bool gitRootOnDisk(const std::string& folder) {
    std::error_code error;
    // Any kind of entry counts, since .git is a file in worktrees and submodules. With the error
    // argument a folder that cannot be examined gives false instead of an exception.
    return std::filesystem::exists(std::filesystem::path(folder) / ".git", error);
}

std::optional<Project> resolve(const std::optional<std::string>& workingDirectory, std::string_view home,
                               const GitRootTest& isGitRoot) {
    if (!workingDirectory || workingDirectory->empty()) return std::nullopt;
    std::string directory = *workingDirectory;
    trimTrailingSlashes(directory);
    std::string homePath(home);
    if (homePath.size() >= 2 && homePath.back() == '/') homePath.pop_back();

    if (directory == "/" || directory == homePath) return std::nullopt;
    for (auto prefix : excludedPrefixes) {
        // The prefixes end in a slash, so "/usr/share" is excluded but "/usrdata" is not.
        if (directory.starts_with(prefix)) return std::nullopt;
    }
    // From "/w/app/src" the climb tries that folder, "/w/app" and "/w"; it ends when parentOf
    // returns "/" or an empty string.
    for (std::string folder = directory; folder.size() >= 2; folder = parentOf(folder)) {
        // Tested before isGitRoot, so a repository in the home itself does not claim the folders
        // below it.
        if (folder == homePath) break;
        if (isGitRoot(folder)) return Project{lastComponent(folder), folder};
    }
    return Project{lastComponent(directory), directory};
}

std::string realHome() {
    if (auto home = realHomeDirectory()) return *home;
    if (const char* env = std::getenv("HOME")) return env;
    return {};
}

std::optional<Project> project(const Server& server) {
    const auto& directory = server.process.workingDirectory;
    if (!directory) return std::nullopt;
    auto& cache = ProjectCache::shared();
    if (auto cached = cache.lookup(*directory)) return *cached;
    auto resolved = resolve(directory, realHome());
    cache.store(*directory, resolved);
    return resolved;
}

}  // namespace ProjectResolver
}  // namespace lanternfig
