#pragma once

#include <fcntl.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Support/FileError.h"

// Every whole-file read of the core. Two contracts, told apart by name:
// `readFileOrThrow` throws FileError; the `tryRead…` functions return nothing
// and leave errno in `error` (when given), for callers to whom a missing or
// vanished file is ordinary (processes that exit while /proc is read).
namespace lanternfig {

// The whole content of a file. Throws FileError naming the failing call
// (error ENOENT when missing).
std::string readFileOrThrow(const std::filesystem::path& path);

// The whole content of a file, read with openat(2) relative to `directory`
// (AT_FDCWD for plain paths) until end of file.
std::optional<std::string> tryReadFile(int directory, const char* path, int* error = nullptr);
inline std::optional<std::string> tryReadFile(const char* path, int* error = nullptr) {
    return tryReadFile(AT_FDCWD, path, error);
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
