#pragma once

#include <fcntl.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "Support/FileError.h"

// Every whole-file read of the programs goes through here, so that no file
// can hang or swell a program: each is opened with O_NONBLOCK (a FIFO in a
// file's place never blocks the open), accepted only when fstat says it is a
// regular file (a link to one is fine; a FIFO, a device such as /dev/zero or a
// folder is refused with EINVAL), and read only up to the limit of its kind
// (more is refused with EFBIG).
//
// Two contracts, told apart by name: `readFileOrThrow` throws FileError; the
// `tryRead…` functions return nothing and leave errno in `error` (when given),
// for callers to whom a missing or vanished file is ordinary (processes that
// exit while /proc is read).
namespace lanternfig {

// The most each kind of file may hold: far beyond what a real file reaches,
// far below what would hurt.
namespace ReadLimit {
// settings.json, widget.json, companion.json, the sync files, autostart entries.
inline constexpr std::size_t settings = std::size_t{1} << 20;
// widget-data.json: thousands of rows.
inline constexpr std::size_t widgetData = std::size_t{8} << 20;
// One desktop entry, translations included.
inline constexpr std::size_t desktopEntry = std::size_t{1} << 20;
// A file under /proc: a command line or environment of the largest argument
// space, /proc/net/tcp with hundreds of thousands of sockets.
inline constexpr std::size_t procFile = std::size_t{64} << 20;
}  // namespace ReadLimit

// The error a refused file gives: not a regular file (EINVAL) or larger than
// its limit (EFBIG).
inline constexpr int notRegularFileError = EINVAL;
inline constexpr int fileTooLargeError = EFBIG;

// The whole content of a regular file of at most `limit` bytes. Throws
// FileError naming the failing call ("open", "fstat", "read"; error ENOENT
// when missing).
std::string readFileOrThrow(const std::filesystem::path& path, std::size_t limit);

// The whole content of a file, read with openat(2) relative to `directory`
// (AT_FDCWD for plain paths) until end of file.
std::optional<std::string> tryReadFile(int directory, const char* path, std::size_t limit, int* error = nullptr);
inline std::optional<std::string> tryReadFile(const char* path, std::size_t limit, int* error = nullptr) {
    return tryReadFile(AT_FDCWD, path, limit, error);
}

// The same for files under /proc, which hand out everything they hold in one
// read when the buffer is large enough: a short read is the end, which saves
// the read that would return 0.
std::optional<std::string> tryReadProcFile(int directory, const char* path, int* error = nullptr);
inline std::optional<std::string> tryReadProcFile(const char* path, int* error = nullptr) {
    return tryReadProcFile(AT_FDCWD, path, error);
}

// The target of a symbolic link (readlinkat(2)), however long.
std::optional<std::string> tryReadLink(int directory, const char* path);

}  // namespace lanternfig
