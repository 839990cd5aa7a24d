#pragma once

#include <fcntl.h>

#include <optional>
#include <string>

namespace lanternfig {

// The whole content of a file, read with openat(2) relative to `directory`
// (AT_FDCWD for plain paths) until end of file. Nothing when it cannot be
// opened or read; `error`, when given, receives errno then.
std::optional<std::string> readWholeFile(int directory, const char* path, int* error = nullptr);
inline std::optional<std::string> readWholeFile(const char* path, int* error = nullptr) {
    return readWholeFile(AT_FDCWD, path, error);
}

// The same for files under /proc, which hand out everything they hold in one
// read when the buffer is large enough: a short read is the end, which saves
// the read that would return 0.
std::optional<std::string> readProcFile(int directory, const char* path, int* error = nullptr);
inline std::optional<std::string> readProcFile(const char* path, int* error = nullptr) {
    return readProcFile(AT_FDCWD, path, error);
}

// The target of a symbolic link (readlinkat(2)), however long.
std::optional<std::string> readLink(int directory, const char* path);

}  // namespace lanternfig
