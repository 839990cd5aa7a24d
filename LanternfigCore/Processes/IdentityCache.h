#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Discovery/ServerModel.h"
#include "Processes/ProcFiles.h"
#include "Processes/ProcessInspector.h"
#include "SocketTable/RawListener.h"
#include "Support/Timestamp.h"
#include "Support/UniqueFd.h"

namespace lanternfig {

// The identities of the processes that own listening sockets, kept from scan
// to scan. A running server's identity almost never changes, and reading it
// whole (folder, stat, status, executable, working directory, command line)
// is most of what a rescan costs, so each scan reads only the stat record of
// every owner (through the stat file the whole read left open, which only
// ever describes that process) and reads the identity whole again only when
//   - the process is new, or its pid now names another process (start time),
//   - its stat record tells of a change: another name (a new program after
//     exec, or a new title), a zombie, or a process on its way out,
//   - the set of sockets it listens on changed,
//   - `rereadAfter` seconds passed since the last whole read (a program that
//     exec'd another of the same name, or rewrote its command line or moved
//     to another folder, shows up by then), or the clock went back.
// A zombie's or an exiting process's identity is never kept: it is read whole
// on every scan, as it would be without the cache. A process that owns no
// socket in a scan is forgotten in that scan.
//
// Thread-safe: one scan at a time.
class IdentityCache {
public:
    static constexpr double rereadAfter = 30;  // seconds

    // How a process is read: the stat record alone, and the whole identity
    // together with the record it was read with. A whole read may leave its
    // stat file open (Inspected::recordFile); the record is then read again
    // through that file, by `recordAgain`.
    struct Reads {
        std::function<std::optional<ProcFiles::Stat>(std::int32_t pid)> record;
        std::function<ProcessInspector::Inspected(std::int32_t pid)> whole;
        std::function<std::optional<ProcFiles::Stat>(int recordFile)> recordAgain = ProcessInspector::statAgain;
    };

    // Stat files kept open at most; owners beyond them have their record
    // read by path, so that many owners never use up our descriptors.
    static constexpr std::size_t maximumOpenRecords = 128;

    // The reads of /proc.
    static Reads liveReads();

    explicit IdentityCache(Reads reads = liveReads());

    // The identity of each owner of `listeners` (pid above 0; nothing for
    // those that cannot be inspected), as of `now`.
    std::unordered_map<std::int32_t, std::shared_ptr<const ProcessIdentity>> identities(
        const std::vector<RawListener>& listeners, Timestamp now);

    struct Statistics {
        std::uint64_t wholeReads = 0;  // identities read whole
        std::uint64_t kept = 0;        // identities answered from the cache
    };
    Statistics statistics() const;

    // The one the scans of this process share.
    static IdentityCache& shared();

private:
    using Sockets = std::vector<std::pair<std::uint16_t, std::string>>;  // (port, address), sorted

    struct Entry {
        ProcFiles::Stat record;  // as read with the identity
        std::shared_ptr<const ProcessIdentity> identity;
        Sockets sockets;
        Timestamp readAt;
        UniqueFd recordFile;  // the stat file the record came from, when kept
    };

    bool stillHolds(const Entry& entry, const std::optional<ProcFiles::Stat>& record, const Sockets& sockets,
                    Timestamp now) const;
    std::optional<ProcFiles::Stat> recordOf(std::int32_t pid, const Entry& entry) const;
    void erase(std::unordered_map<std::int32_t, Entry>::iterator entry);

    const Reads reads_;
    mutable std::mutex mutex_;
    std::unordered_map<std::int32_t, Entry> entries_;
    std::size_t openRecords_ = 0;
    Statistics statistics_;
};

}  // namespace lanternfig
