#include "SocketTable/SocketOwners.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_set>

#include "Processes/ProcessInspector.h"
#include "Processes/ProcFiles.h"
#include "SocketTable/SocketTableError.h"
#include "Support/UniqueFd.h"

namespace lanternfig {

namespace {

// Longer than any "socket:[N]" link, so a cut-off read is never taken for one.
constexpr std::size_t linkBufferSize = 64;
// Parents climbed at most, against a cycle in a /proc that changes under us.
constexpr int maximumClimb = 64;
// Owners whose descriptor folder is kept open, at most: beyond that the
// re-check walks the path, so that many owners never use up our descriptors.
constexpr std::size_t maximumOpenFolders = 128;

std::optional<std::int32_t> pidFromName(const char* name) {
    auto pid = ProcFiles::number<std::int32_t>(name);
    return pid && *pid > 0 ? pid : std::nullopt;
}

std::optional<std::uint64_t> socketLinkAt(int directory, const char* path) {
    char target[linkBufferSize];
    const ssize_t length = ::readlinkat(directory, path, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    return ProcFiles::socketInode(std::string_view(target, static_cast<std::size_t>(length)));
}

struct Holding {
    std::uint64_t inode;
    int descriptor;
};

// Whether a failed open says this process has no descriptor left, rather
// than anything about the file.
bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// One pass over /proc, with what it has learnt about each process.
class ProcWalk {
public:
    ProcWalk(const std::unordered_set<std::uint64_t>& targets, std::uint64_t& descriptorsRead)
        : proc_(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          targets_(targets),
          descriptorsRead_(descriptorsRead),
          euid_(::geteuid()) {
        if (!proc_) noteFailure(errno, "open /proc");
    }

    // A folder this walk could not open for want of descriptors: then every
    // socket it did not find a holder for may have one all the same.
    const std::optional<SocketTableError>& descriptorShortage() const { return shortage_; }

    std::vector<std::int32_t> processes() {
        std::vector<std::int32_t> pids;
        if (!proc_) return pids;
        UniqueFd listing(::openat(proc_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listing) noteFailure(errno, "open /proc");
        DIR* dir = listing ? ::fdopendir(listing.release()) : nullptr;
        if (!dir) return pids;
        while (const dirent* entry = ::readdir(dir)) {
            if (auto pid = pidFromName(entry->d_name)) pids.push_back(*pid);
        }
        ::closedir(dir);
        std::sort(pids.begin(), pids.end());
        return pids;
    }

    // The target sockets `pid` holds; empty for processes we may not read.
    const std::vector<Holding>& holdings(std::int32_t pid) {
        auto [it, inserted] = holdings_.try_emplace(pid);
        if (inserted && readable(pid)) it->second = scan(pid);
        return it->second;
    }

    std::optional<std::int32_t> parentOf(std::int32_t pid) {
        auto [it, inserted] = parents_.try_emplace(pid);
        if (inserted) it->second = ProcessInspector::parentPid(pid);
        return it->second;
    }

private:
    bool readable(std::int32_t pid) const {
        if (euid_ == 0) return true;
        struct stat info {};
        const std::string name = std::to_string(pid);
        return ::fstatat(proc_.get(), name.c_str(), &info, 0) == 0 && info.st_uid == euid_;
    }

    std::vector<Holding> scan(std::int32_t pid) {
        std::vector<Holding> found;
        const std::string path = std::to_string(pid) + "/fd";
        UniqueFd fds(::openat(proc_.get(), path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fds) noteFailure(errno, "open /proc/" + path);
        DIR* dir = fds ? ::fdopendir(fds.release()) : nullptr;
        if (!dir) return found;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            ++descriptorsRead_;
            auto inode = socketLinkAt(::dirfd(dir), entry->d_name);
            if (!inode || !targets_.contains(*inode)) continue;
            if (auto descriptor = pidFromName(entry->d_name)) found.push_back({*inode, *descriptor});
        }
        ::closedir(dir);
        return found;
    }

    void noteFailure(int error, std::string call) {
        if (outOfDescriptors(error) && !shortage_) shortage_ = SocketTableError::unreadable(error, std::move(call));
    }

    UniqueFd proc_;
    std::optional<SocketTableError> shortage_;
    const std::unordered_set<std::uint64_t>& targets_;
    std::uint64_t& descriptorsRead_;
    uid_t euid_;
    std::unordered_map<std::int32_t, std::vector<Holding>> holdings_;
    std::unordered_map<std::int32_t, std::optional<std::int32_t>> parents_;
};

std::optional<int> descriptorFor(const std::vector<Holding>& holdings, std::uint64_t inode) {
    for (const auto& holding : holdings) {
        if (holding.inode == inode) return holding.descriptor;
    }
    return std::nullopt;
}

}  // namespace

SocketOwners& SocketOwners::shared() {
    // Never destroyed: scans on other threads may still run while the process exits.
    static SocketOwners* instance = new SocketOwners;
    return *instance;
}

SocketOwners::Statistics SocketOwners::statistics() const {
    std::lock_guard lock(mutex_);
    return statistics_;
}

void SocketOwners::forgetExited() {
    std::vector<std::int32_t> gone;
    std::vector<pollfd> watched;
    std::vector<std::int32_t> watchedPids;
    for (const auto& [pid, owner] : processes_) {
        if (owner.pidfd) {
            watched.push_back(pollfd{owner.pidfd.get(), POLLIN, 0});
            watchedPids.push_back(pid);
        } else if (ProcessInspector::startTicks(pid) != owner.startTicks) {
            gone.push_back(pid);
        }
    }
    // One call for every pinned owner: a pidfd becomes readable when its
    // process has exited.
    if (!watched.empty() && ::poll(watched.data(), watched.size(), 0) > 0) {
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].revents != 0) gone.push_back(watchedPids[i]);
        }
    }
    // Forgotten, so that a newcomer with its pid is pinned afresh.
    for (std::int32_t pid : gone) forget(processes_.find(pid));
}

void SocketOwners::remember(std::int32_t pid, std::uint64_t startTicks) {
    if (processes_.contains(pid)) return;
    // Pinned first, then confirmed: the start read after pidfd_open
    // describes the pinned process, and must be the one the walk saw.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    UniqueFd descriptors;
    if (pidfd && openFolders_ < maximumOpenFolders) {
        const std::string path = "/proc/" + std::to_string(pid) + "/fd";
        descriptors = UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // Both handles are taken before this check, so both belong to the process
    // whose start the walk saw.
    if (pidfd && ProcessInspector::startTicks(pid) != startTicks) return;
    if (descriptors) ++openFolders_;
    processes_.emplace(pid, Owner{startTicks, std::move(pidfd), std::move(descriptors)});
}

void SocketOwners::forget(std::unordered_map<std::int32_t, Owner>::iterator owner) {
    if (owner->second.descriptors) --openFolders_;
    processes_.erase(owner);
}

bool SocketOwners::stillHolds(const Owner& owner, const Entry& entry, std::uint64_t inode) {
    if (owner.descriptors) {
        char name[16];
        auto end = std::to_chars(name, name + sizeof name - 1, entry.descriptor).ptr;
        *end = '\0';
        // Follows the descriptor's link to the socket itself: its inode number
        // is the one the socket table reports.
        struct statx target {};
        return ::statx(owner.descriptors.get(), name, 0, STATX_TYPE | STATX_INO, &target) == 0 &&
               S_ISSOCK(target.stx_mode) && target.stx_ino == inode;
    }
    const std::string link = "/proc/" + std::to_string(entry.pid) + "/fd/" + std::to_string(entry.descriptor);
    return socketLinkAt(AT_FDCWD, link.c_str()) == inode;
}

std::vector<std::int32_t> SocketOwners::owners(const std::vector<std::uint64_t>& inodes) {
    std::lock_guard lock(mutex_);
    forgetExited();

    // Each inode's entry is looked up once. Entries stay where they are
    // while others are added or removed, and only those of sockets no longer
    // listed are ever removed, so these stay valid to the end.
    std::vector<const Entry*> remembered(inodes.size(), nullptr);
    std::vector<std::uint64_t> wanted, unseen;
    for (std::size_t i = 0; i < inodes.size(); ++i) {
        const std::uint64_t inode = inodes[i];
        if (inode == 0) continue;  // sockets the kernel opened for itself have no holder
        auto it = cache_.find(inode);
        if (it == cache_.end()) {
            wanted.push_back(inode);
            continue;
        }
        const Entry& entry = it->second;
        remembered[i] = &entry;
        if (entry.pid == 0) {
            unseen.push_back(inode);
            continue;
        }
        // A remembered owner counts while it is the same process and its
        // descriptor still names the socket. Every socket is checked, not one
        // per owner: a process may hand one socket on (to a worker, or over a
        // Unix socket) and keep the others. This check is most of what a
        // rescan of many listeners costs.
        auto owner = processes_.find(entry.pid);
        if (owner == processes_.end() || !stillHolds(owner->second, entry, inode)) wanted.push_back(inode);
    }
    if (!wanted.empty()) {
        auto found = walk(wanted, unseen);
        for (std::uint64_t inode : wanted) cache_[inode] = Entry{};
        for (auto& [inode, entry] : found) {
            cache_[inode] = entry;
            remember(entry.pid, entry.startTicks);
        }
    }

    // Forget sockets that are gone, and the processes that owned only those,
    // so the cache stays as large as the table. Every socket of the table is
    // in the cache by now, so a cache of the table's size holds nothing else
    // (the usual rescan, which then skips this).
    const auto listed = static_cast<std::size_t>(std::count_if(inodes.begin(), inodes.end(), [](auto i) { return i != 0; }));
    if (cache_.size() != listed || !wanted.empty()) {
        std::unordered_set<std::uint64_t> current(inodes.begin(), inodes.end());
        std::erase_if(cache_, [&](const auto& item) { return !current.contains(item.first); });
        std::unordered_set<std::int32_t> owning;
        for (const auto& [inode, entry] : cache_) owning.insert(entry.pid);
        for (auto owner = processes_.begin(); owner != processes_.end();) {
            auto next = std::next(owner);
            if (!owning.contains(owner->first)) forget(owner);
            owner = next;
        }
    }

    std::vector<std::int32_t> result;
    result.reserve(inodes.size());
    for (std::size_t i = 0; i < inodes.size(); ++i) {
        if (!remembered[i] && inodes[i] != 0) {
            auto it = cache_.find(inodes[i]);
            if (it != cache_.end()) remembered[i] = &it->second;
        }
        result.push_back(remembered[i] ? remembered[i]->pid : 0);
    }
    return result;
}

std::unordered_map<std::uint64_t, SocketOwners::Entry> SocketOwners::walk(const std::vector<std::uint64_t>& wanted,
                                                                          const std::vector<std::uint64_t>& unseen) {
    ++statistics_.walks;
    std::unordered_set<std::uint64_t> targets(wanted.begin(), wanted.end());
    targets.insert(unseen.begin(), unseen.end());
    std::unordered_set<std::uint64_t> missing(wanted.begin(), wanted.end());
    ProcWalk procfs(targets, statistics_.descriptorsRead);

    // First holder in ascending pid order.
    std::unordered_map<std::uint64_t, Entry> found;
    for (std::int32_t pid : procfs.processes()) {
        for (const auto& holding : procfs.holdings(pid)) {
            if (found.try_emplace(holding.inode, Entry{pid, 0, holding.descriptor}).second) {
                missing.erase(holding.inode);
            }
        }
        if (missing.empty()) break;
    }

    // A worker's socket belongs to the ancestor that opened it for the group.
    for (auto& [inode, entry] : found) {
        for (int level = 0; level < maximumClimb; ++level) {
            auto parent = procfs.parentOf(entry.pid);
            if (!parent || *parent <= 0) break;
            auto descriptor = descriptorFor(procfs.holdings(*parent), inode);
            if (!descriptor) break;
            entry.pid = *parent;
            entry.descriptor = *descriptor;
        }
        entry.startTicks = ProcessInspector::startTicks(entry.pid).value_or(0);
    }
    // Not knowing is not the same as nobody holding a socket: the cache keeps
    // what it knew, and the scan fails rather than list unseen holders.
    if (procfs.descriptorShortage()) throw *procfs.descriptorShortage();
    return found;
}

}  // namespace lanternfig
