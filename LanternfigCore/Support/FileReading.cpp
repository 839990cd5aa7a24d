#include "Support/FileReading.h"

#include <unistd.h>

#include <cerrno>

#include "Support/UniqueFd.h"

namespace lanternfig {

namespace {

std::optional<std::string> readFile(int directory, const char* path, int* error, bool shortReadEnds) {
    UniqueFd fd(::openat(directory, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        if (error) *error = errno;
        return std::nullopt;
    }
    // Files under /proc report size 0, so read until end of file.
    std::string content;
    std::size_t used = 0;
    content.resize(4096);
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (shortReadEnds && used < content.size()) break;
    }
    content.resize(used);
    return content;
}

}  // namespace

std::optional<std::string> readWholeFile(int directory, const char* path, int* error) {
    return readFile(directory, path, error, false);
}

std::optional<std::string> readProcFile(int directory, const char* path, int* error) {
    return readFile(directory, path, error, true);
}

std::optional<std::string> readLink(int directory, const char* path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(directory, path, target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() >= (1u << 20)) return std::nullopt;
        target.resize(target.size() * 2);
    }
}

}  // namespace lanternfig
