#include "Processes/ProcessInspector.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "Support/FileReading.h"
#include "Support/PathText.h"
#include "Support/UniqueFd.h"
#include "Support/Utf8.h"

namespace lanternfig::ProcessInspector {

namespace {

// Read once per process: re-reading /proc/stat on every inspection would cost
// more than the inspection itself. The boot time moves when the wall clock is
// stepped, so programs started on either side of a step disagree on it: it
// serves only the start times shown to people, never the identity of a
// process, which rests on its start in ticks.
std::uint64_t bootTime() {
    static const std::uint64_t value = [] {
        auto text = tryReadFile("/proc/stat", ReadLimit::procFile);
        return text ? ProcFiles::parseBootTime(*text).value_or(0) : 0;
    }();
    return value;
}

std::uint64_t ticksPerSecond() {
    static const std::uint64_t value = [] {
        long ticks = ::sysconf(_SC_CLK_TCK);
        return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
    }();
    return value;
}

// /proc/PID as a directory handle. Reads through it all concern one process:
// once the pid is reused, they fail instead of describing the newcomer.
UniqueFd openProcess(std::int32_t pid) {
    if (pid <= 0) return UniqueFd();
    const std::string path = "/proc/" + std::to_string(pid);
    return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A stat record is a few hundred bytes: a pid, a name of at most 64 and
// about fifty numbers. A file that fills the buffer is not one.
constexpr std::size_t recordBufferSize = 4096;

// The record read from the start of an open stat file: each read from offset 0
// makes the kernel write it afresh, so the file can stay open between reads.
std::optional<ProcFiles::Stat> readRecord(int file) {
    char text[recordBufferSize];
    ssize_t length = 0;
    do {
        length = ::pread(file, text, sizeof text, 0);
    } while (length < 0 && errno == EINTR);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof text) return std::nullopt;
    return ProcFiles::parseStat(std::string_view(text, static_cast<std::size_t>(length)));
}

UniqueFd openRecord(int directory, const char* path) {
    return UniqueFd(::openat(directory, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

std::optional<std::string> readName(int dir) {
    auto text = tryReadProcFile(dir, "comm");
    if (!text) return std::nullopt;
    if (!text->empty() && text->back() == '\n') text->pop_back();
    if (text->empty()) return std::nullopt;
    return decodeUtf8Lenient(*text);
}

std::optional<std::string> readExecutable(int dir) {
    auto target = tryReadLink(dir, "exe");
    if (!target || target->empty()) return std::nullopt;
    return decodeUtf8Lenient(ProcFiles::stripDeletedSuffix(std::move(*target)));
}

std::optional<std::string> readWorkingDirectory(int dir) {
    auto target = tryReadLink(dir, "cwd");
    if (!target || target->empty()) return std::nullopt;
    return decodeUtf8Lenient(*target);
}

std::optional<std::vector<std::string>> readCommandLine(int dir) {
    auto bytes = tryReadProcFile(dir, "cmdline");
    if (!bytes) return std::nullopt;
    auto arguments = ProcFiles::parseCommandLine(*bytes);
    if (arguments.empty()) return std::nullopt;
    return arguments;
}

std::optional<std::uint32_t> readUid(int dir) {
    auto text = tryReadProcFile(dir, "status");
    return text ? ProcFiles::parseStatusUid(*text) : std::nullopt;
}

}  // namespace

std::uint64_t startTimeOf(const ProcFiles::Stat& stat) {
    return ProcFiles::startTimeSeconds(bootTime(), stat.startTicks, ticksPerSecond());
}

std::optional<ProcessIdentity> identity(std::int32_t pid) { return inspect(pid).identity; }

Inspected inspect(std::int32_t pid) {
    UniqueFd dir = openProcess(pid);
    if (!dir) return {};

    UniqueFd recordFile = openRecord(dir.get(), "stat");
    auto record = recordFile ? readRecord(recordFile.get()) : std::nullopt;
    if (!record) recordFile.reset();
    auto executable = readExecutable(dir.get());
    // The stat record carries the same kernel name as /proc/PID/comm; the
    // file is read only when the record is not there.
    auto name = record && !record->name.empty() ? std::optional(record->name) : readName(dir.get());

    // Read before the name, which it may complete.
    auto commandLine = record ? readCommandLine(dir.get()) : std::nullopt;

    ProcessIdentity identity;
    identity.pid = pid;
    identity.executablePath = executable;
    if (name) {
        identity.name = ProcFiles::completeName(std::move(*name), executable, commandLine);
    } else if (executable) {
        identity.name = lastComponent(*executable);
    } else if (record) {
        identity.name = "pid " + std::to_string(pid);
    } else {
        return {};
    }

    if (record) {
        identity.startTime = startTimeOf(*record);
        identity.startTicks = record->startTicks;
        identity.uid = readUid(dir.get());
        identity.workingDirectory = readWorkingDirectory(dir.get());
        identity.commandLine = std::move(commandLine);
        identity.restricted = false;
    } else {
        identity.restricted = true;
    }
    return {std::move(record), std::move(identity), std::move(recordFile)};
}

std::optional<ProcFiles::Stat> statAgain(int recordFile) { return readRecord(recordFile); }

bool isAlive(std::int32_t pid, std::optional<std::uint64_t> startTicks) {
    if (pid <= 0) return false;  // never signal a process group or everyone
    if (auto record = stat(pid)) {
        if (record->isZombie()) return false;
        return !startTicks || *startTicks == record->startTicks;
    }
    if (::kill(pid, 0) == 0) return true;
    return errno == EPERM;
}

std::optional<ArgumentVector> argumentVector(std::int32_t pid) {
    UniqueFd dir = openProcess(pid);
    if (!dir) return std::nullopt;
    auto arguments = readCommandLine(dir.get());
    if (!arguments) return std::nullopt;
    return ArgumentVector{readExecutable(dir.get()).value_or(std::string()), std::move(*arguments)};
}

std::optional<std::string> workingDirectory(std::int32_t pid) {
    UniqueFd dir = openProcess(pid);
    return dir ? readWorkingDirectory(dir.get()) : std::nullopt;
}

std::optional<std::int32_t> parentPid(std::int32_t of) {
    auto record = stat(of);
    return record ? std::optional(record->parentPid) : std::nullopt;
}

std::optional<std::uint32_t> userID(std::int32_t of) {
    UniqueFd dir = openProcess(of);
    return dir ? readUid(dir.get()) : std::nullopt;
}

std::optional<ProcFiles::Stat> stat(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    // Read for every process a walk of /proc climbs through, and for owners
    // whose stat file is not kept open: the path is built in place.
    char path[32] = "/proc/";
    char* end = std::to_chars(path + 6, path + sizeof path - 6, pid).ptr;
    std::memcpy(end, "/stat", 6);
    UniqueFd file = openRecord(AT_FDCWD, path);
    return file ? readRecord(file.get()) : std::nullopt;
}

std::optional<std::uint64_t> startTicks(std::int32_t pid) {
    auto record = stat(pid);
    return record ? std::optional(record->startTicks) : std::nullopt;
}

}  // namespace lanternfig::ProcessInspector
