#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Discovery/ServerModel.h"
#include "Processes/ArgumentVector.h"
#include "Processes/ProcFiles.h"
#include "Support/UniqueFd.h"

// Questions about one process, answered from /proc. Nothing here throws or
// reports an error: what the kernel refuses is simply absent, and an identity
// degrades field by field. Every call reads afresh; any thread may call.
namespace lanternfig::ProcessInspector {

// Who the process is. `restricted` is true when /proc/PID/stat cannot be read
// (then start time, uid, working directory and command line are absent);
// nothing at all when neither the record, the name nor the executable can be
// read, and always nothing for pid <= 0.
std::optional<ProcessIdentity> identity(std::int32_t pid);

// The identity together with the stat record it was read with, so that a
// later read of the record alone can tell whether the process still is what
// the identity describes.
struct Inspected {
    std::optional<ProcFiles::Stat> record;
    std::optional<ProcessIdentity> identity;
    // The stat file the record was read from, left open (closed when the
    // record could not be read). Read again through statAgain, it describes
    // this process and no other: once the process is reaped the read fails,
    // even if a newcomer has its pid.
    UniqueFd recordFile;
};
Inspected inspect(std::int32_t pid);

// The record again, through a stat file inspect() left open; nothing once
// the process is gone.
std::optional<ProcFiles::Stat> statAgain(int recordFile);

// Alive and, when a start (ticks after boot) is given, still the process that
// had it. A zombie is not alive. When /proc/PID/stat cannot be read, signal 0
// decides (EPERM counts as alive) and the start is not compared.
bool isAlive(std::int32_t pid, std::optional<std::uint64_t> startTicks);

// The executable (empty when /proc/PID/exe is hidden from us) and the
// arguments; nothing when the command line cannot be read or is empty
// (kernel threads, zombies).
std::optional<ArgumentVector> argumentVector(std::int32_t pid);

std::optional<std::string> workingDirectory(std::int32_t pid);
std::optional<std::int32_t> parentPid(std::int32_t of);
// The effective user id.
std::optional<std::uint32_t> userID(std::int32_t of);

// /proc/PID/stat, parsed.
std::optional<ProcFiles::Stat> stat(std::int32_t pid);
// When the process started, in clock ticks after boot: unlike a time of day,
// every program reads the same value for one process whatever the clock did.
std::optional<std::uint64_t> startTicks(std::int32_t pid);
// Whole seconds since 1970, from the boot time and the start tick count; for
// showing only.
std::uint64_t startTimeOf(const ProcFiles::Stat& stat);

}  // namespace lanternfig::ProcessInspector
