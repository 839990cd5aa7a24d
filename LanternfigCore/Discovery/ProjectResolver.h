#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Discovery/ServerModel.h"

namespace lanternfig {

// The project folder a server belongs to.
struct Project {
    std::string name;  // last path component of the root
    std::string root;  // absolute path

    bool operator==(const Project&) const = default;
};

// Answers per working directory, negative ones included. Rows ask for their
// project on every redraw, so a hit must be a map look-up, not a walk up the
// file system. The lock is held only to look up and to store: two threads
// missing on one directory both resolve it and store the same answer.
class ProjectCache {
public:
    // More entries than this and the next store empties the map first, so it
    // never holds more than capacity + 1; no bookkeeping per entry.
    static constexpr std::size_t capacity = 512;

    // The outer optional says whether the directory is known.
    std::optional<std::optional<Project>> lookup(const std::string& workingDirectory) const;
    void store(const std::string& workingDirectory, const std::optional<Project>& project);
    std::size_t size() const;

    // The one cache of the process, created on first use.
    static ProjectCache& shared();

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::optional<Project>> entries_;
};

// The project of a server; ProjectResolver::project (through the shared
// cache) unless a caller, such as a test, brings its own.
using ProjectLookup = std::function<std::optional<Project>(const Server& server)>;

namespace ProjectResolver {

using GitRootTest = std::function<bool(const std::string& folder)>;

// True when folder/.git exists, as a folder or as a file (linked work trees).
bool gitRootOnDisk(const std::string& folder);

// The nearest enclosing git repository below the home folder, else the
// working directory itself; nothing for system folders, "/" and the home
// folder. Pure apart from what `isGitRoot` does.
std::optional<Project> resolve(const std::optional<std::string>& workingDirectory, std::string_view home,
                               const GitRootTest& isGitRoot = gitRootOnDisk);

// The real user's home from the password database, else $HOME, else "".
std::string realHome();

// The project of a server's working directory, through the shared cache.
std::optional<Project> project(const Server& server);

}  // namespace ProjectResolver
}  // namespace lanternfig
