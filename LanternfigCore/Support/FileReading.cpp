/*
 * Reads whole files into strings through one loop that the throwing and the optional-returning
 * readers share. readAll opens, checks with fstat and then reads, filling a ReadFailure at the
 * first step that goes wrong; readFileOrThrow turns that into a FileError, while tryRead passes on
 * only the error number. The /proc reader differs just in its fixed limit and in letting a short
 * read end the loop. Symbolic links have a growing-buffer loop of their own, which gives no reason
 * for a failure.
 */
#include "Support/FileReading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Support/UniqueFd.h"

namespace lanternfig {

namespace {

struct ReadFailure {
    const char* call = nullptr;
    int error = 0;
    // Set only for refusals made here; when empty, the text comes from strerror.
    std::string description;
};

// Reads until end of file (or, for /proc, the first short read), at most
// `limit` bytes. On failure `failure` names the call and holds its errno.
std::optional<std::string> readAll(int directory, const char* path, std::size_t limit, bool shortReadEnds,
                                   ReadFailure& failure) {
    UniqueFd fd(::openat(directory, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        failure = {"open", errno, {}};
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        failure = {"fstat", errno, {}};
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = {"fstat", notRegularFileError, "not a regular file"};
        return std::nullopt;
    }
    auto tooLarge = [&] {
        failure = {"read", fileTooLargeError, "larger than " + std::to_string(limit) + " bytes"};
        return std::nullopt;
    };
    // Refuses by the reported size before allocating; the loop counts again, since that size can
    // be 0 or out of date.
    if (static_cast<std::uint64_t>(info.st_size) > limit) return tooLarge();

    // Files under /proc report size 0, so the size read is only a first guess;
    // one byte past the limit tells a file that grew too large.
    std::string content;
    std::size_t used = 0;
    // With room under the limit, a 10000-byte file gets a 10001-byte buffer, so the read that
    // finds end of file needs no growth.
    content.resize(std::clamp<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096, limit + 1));
    for (;;) {
        if (used == content.size()) {
            if (used > limit) return tooLarge();
            content.resize(std::min(content.size() * 2, limit + 1));
        }
        ssize_t n = ::read(fd.get(), content.data() + used, content.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = {"read", errno, {}};
            return std::nullopt;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
        if (used > limit) return tooLarge();
        // A read that fills the buffer may have left more behind, so only one that leaves room
        // counts as the end.
        if (shortReadEnds && used < content.size()) break;
    }
    content.resize(used);
    return content;
}

std::optional<std::string> tryRead(int directory, const char* path, std::size_t limit, int* error,
                                   bool shortReadEnds) {
    ReadFailure failure;
    auto content = readAll(directory, path, limit, shortReadEnds, failure);
    // On success *error is left untouched, so callers must look at the result first.
    if (!content && error) *error = failure.error;
    return content;
}

}  // namespace

std::string readFileOrThrow(const std::filesystem::path& path, std::size_t limit) {
    ReadFailure failure;
    auto content = readAll(AT_FDCWD, path.c_str(), limit, false, failure);
    if (!content) {
        if (failure.description.empty()) throw FileError(failure.call, path, failure.error);
        throw FileError(failure.call, path, failure.error, failure.description);
    }
    return std::move(*content);
}

std::optional<std::string> tryReadFile(int directory, const char* path, std::size_t limit, int* error) {
    return tryRead(directory, path, limit, error, false);
}

std::optional<std::string> tryReadProcFile(int directory, const char* path, int* error) {
    return tryRead(directory, path, ReadLimit::procFile, error, true);
}

std::optional<std::string> tryReadLink(int directory, const char* path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(directory, path, target.data(), target.size());
        if (n < 0) return std::nullopt;
        // readlinkat cuts a long target silently, so a full buffer, even an exact fit, is doubled
        // and read again.
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() >= (1u << 20)) return std::nullopt;
        target.resize(target.size() * 2);
    }
}

}  // namespace lanternfig
