#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Pure readers of the /proc text formats the process inspector and the socket
// owner map rely on. They take the file's bytes and never touch the system.
namespace lanternfig::ProcFiles {

// The fields of /proc/PID/stat that are used.
struct Stat {
    std::int32_t pid = 0;
    std::string name;  // between the first '(' and the last ')'; U+FFFD for bad UTF-8
    char state = '?';  // 'R', 'S', 'Z', 'X', ...
    std::int32_t parentPid = 0;
    std::uint32_t flags = 0;       // field 9: the kernel's PF_* bits
    std::uint64_t startTicks = 0;  // field 22: clock ticks after boot

    bool isZombie() const { return state == 'Z' || state == 'X'; }
    // PF_EXITING: the process has begun to exit and is letting go of its
    // memory and files; what it was is no longer all there to be read.
    bool isExiting() const { return (flags & 0x4) != 0; }
};

// The name may hold spaces and parentheses ("a) (b"), so the fields are read
// after the last ')'. Nothing when the text does not have that shape.
std::optional<Stat> parseStat(std::string_view text);

// The effective user id of the "Uid:" line of /proc/PID/status.
std::optional<std::uint32_t> parseStatusUid(std::string_view text);

// The "TracerPid:" line of /proc/PID/status: the pid of the process tracing
// this one, 0 when none.
std::optional<std::int32_t> parseStatusTracerPid(std::string_view text);

// /proc/PID/cmdline: arguments separated by NULs. Trailing NULs are dropped
// (programs that rewrite their title pad with them), so an empty file or one
// of NULs only gives no arguments.
std::vector<std::string> parseCommandLine(std::string_view bytes);

// The "btime" line of /proc/stat: boot time in seconds since 1970.
std::optional<std::uint64_t> parseBootTime(std::string_view text);

// Start time in whole seconds since 1970: boot time plus the tick count
// divided by the clock rate. Integer arithmetic only, so every reader, in any
// process, gets the same value.
std::uint64_t startTimeSeconds(std::uint64_t bootTime, std::uint64_t startTicks, std::uint64_t ticksPerSecond);

// The target of /proc/PID/exe without the " (deleted)" the kernel appends once
// the file is gone.
std::string stripDeletedSuffix(std::string path);

// The kernel keeps only the first 15 bytes of a process's name. When the name
// is that long and the file name of the executable, or else of the first
// argument (where a program that sets its own title puts it, such as
// "next-server (v15.1.0)"), continues it, that longer name; else the name.
std::string completeName(std::string kernelName, const std::optional<std::string>& executable,
                         const std::optional<std::vector<std::string>>& commandLine);

// "socket:[12345]" -> 12345; anything else gives nothing.
std::optional<std::uint64_t> socketInode(std::string_view linkTarget);

// The blank-separated words of a line of a /proc table.
std::vector<std::string_view> words(std::string_view line);

// The whole text as a number in `base`; nothing for an empty text, a sign the
// type cannot hold, trailing characters or overflow.
template <typename T>
std::optional<T> number(std::string_view text, int base = 10) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace lanternfig::ProcFiles
