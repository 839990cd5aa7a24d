#include "Support/FileReading.h"

#include <unistd.h>

#include <cerrno>

#include "Support/UniqueFd.h"

namespace lanternfig {

namespace {

// Reads until end of file (or, for /proc, the first short read). On failure
// `failedCall` names the call and `error` holds its errno.
std::optional<std::string> readAll(int directory, const char* path, bool shortReadEnds, const char*& failedCall,
                                   int& error) {
    UniqueFd fd(::openat(directory, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        failedCall = "open";
        error = errno;
        return std::nullopt;
    }
    // Files under /proc report size 0, so the size is never asked for.
    std::string content;
    std::size_t used = 0;
    content.resize(4096);
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            failedCall = "read";
            error = errno;
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (shortReadEnds && used < content.size()) break;
    }
    content.resize(used);
    return content;
}

std::optional<std::string> tryRead(int directory, const char* path, int* error, bool shortReadEnds) {
    const char* call = nullptr;
    int failure = 0;
    auto content = readAll(directory, path, shortReadEnds, call, failure);
    if (!content && error) *error = failure;
    return content;
}

}  // namespace

std::string readFileOrThrow(const std::filesystem::path& path) {
    const char* call = nullptr;
    int error = 0;
    auto content = readAll(AT_FDCWD, path.c_str(), false, call, error);
    if (!content) throw FileError(call, path, error);
    return std::move(*content);
}

std::optional<std::string> tryReadFile(int directory, const char* path, int* error) {
    return tryRead(directory, path, error, false);
}

std::optional<std::string> tryReadProcFile(int directory, const char* path, int* error) {
    return tryRead(directory, path, error, true);
}

std::optional<std::string> tryReadLink(int directory, const char* path) {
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
