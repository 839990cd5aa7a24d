#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Support/UniqueFd.h"

namespace lanternfig {

// Which process owns each listening socket, found through the socket links
// in /proc/PID/fd. Finding an owner means reading file descriptors, so owners
// are remembered between calls (inode -> pid, start time and descriptor) and
// re-checked: the owner must be the same process (a pidfd kept for it has not
// signalled its exit; without one, the start time still matches) and its
// descriptor must still name the socket. /proc is walked only when a listening
// inode appears that is not known yet, and the walk stops as soon as every
// new inode has a holder. Without root, other users' processes are skipped:
// their descriptors cannot be read anyway.
//
// A socket held by several processes (a server that forked its workers)
// belongs to the holder whose parent does not hold it; the walk runs in
// ascending pid order, so among unrelated holders the lowest pid wins. A
// socket whose holder cannot be seen gets pid 0, and is not looked for again
// until a new inode causes a walk.
//
// One instance is shared by the whole process; calls run one at a time.
class SocketOwners {
public:
    struct Statistics {
        std::uint64_t walks = 0;            // times /proc was walked
        std::uint64_t descriptorsRead = 0;  // links read while walking
    };

    // The owner of each inode, in the order given; 0 when none can be seen.
    // Throws SocketTableError when this process ran out of descriptors while
    // it looked (EMFILE, ENFILE): a holder it could not look for is not one
    // it cannot see, and is not remembered as such.
    std::vector<std::int32_t> owners(const std::vector<std::uint64_t>& inodes);

    Statistics statistics() const;

    static SocketOwners& shared();

private:
    struct Entry {
        std::int32_t pid = 0;  // 0: no holder could be seen
        std::uint64_t startTicks = 0;  // after boot
        int descriptor = -1;
    };

    // An owner process, pinned by a pidfd so that its exit is noticed without
    // reading /proc and a reused pid is never taken for it, with its
    // /proc/PID/fd folder open: re-checking a descriptor through it is one
    // lookup instead of a walk of the whole path, and it never shows another
    // process's descriptors once the pid is reused.
    struct Owner {
        std::uint64_t startTicks = 0;  // after boot
        UniqueFd pidfd;
        UniqueFd descriptors;
    };
    // Whether the remembered descriptor of `owner` still names the socket `inode`.
    static bool stillHolds(const Owner& owner, const Entry& entry, std::uint64_t inode);

    std::unordered_map<std::uint64_t, Entry> walk(const std::vector<std::uint64_t>& wanted,
                                                  const std::vector<std::uint64_t>& unseen);
    // Forgets the remembered processes that have exited or whose pid now
    // names another process.
    void forgetExited();
    void remember(std::int32_t pid, std::uint64_t startTicks);
    void forget(std::unordered_map<std::int32_t, Owner>::iterator owner);

    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Entry> cache_;
    std::unordered_map<std::int32_t, Owner> processes_;
    std::size_t openFolders_ = 0;
    Statistics statistics_;
};

}  // namespace lanternfig
