#include "Support/JsonFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "Support/FileWriting.h"
#include "Support/JsonParsing.h"
#include "Support/UniqueFd.h"

namespace lanternfig {

namespace fs = std::filesystem;

namespace {

fs::path asidePath(const fs::path& file, int number) {
    fs::path aside = file;
    aside += ".corrupt";
    if (number > 1) aside += "." + std::to_string(number);
    return aside;
}

// Runs `keep` on each aside name in turn until it succeeds or fails for
// another reason than a name already taken (EEXIST): the name used, or
// nothing with errno set.
std::optional<fs::path> atFreeAsideName(const fs::path& file, const std::function<int(const fs::path&)>& keep) {
    for (int number = 1; number <= JsonFile::maxKeptAside; ++number) {
        fs::path aside = asidePath(file, number);
        int error = keep(aside);
        if (error == 0) return aside;
        if (error != EEXIST) {
            errno = error;
            return std::nullopt;
        }
    }
    errno = EEXIST;
    return std::nullopt;
}

// rename(2) that never replaces what is at `to`.
int renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system without the flag: the look and the rename are two steps.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

JsonFile::JsonFile(fs::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}

fs::path JsonFile::corruptPath() const { return asidePath(path_, 1); }

std::optional<fs::path> JsonFile::nextAsidePath() const {
    for (int number = 1; number <= maxKeptAside; ++number) {
        fs::path aside = asidePath(path_, number);
        struct stat info {};
        if (::lstat(aside.c_str(), &info) != 0) {
            if (errno == ENOENT) return aside;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void JsonFile::report(const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

JsonFile::Loaded JsonFile::readQuietly() const {
    try {
        return {Outcome::read, readFileOrThrow(path_, limit_), {}};
    } catch (const FileError& error) {
        if (error.error() == ENOENT) return {Outcome::missing, {}, {}};
        return {Outcome::damaged, {}, error.what(), error.error()};
    }
}

JsonFile::Loaded JsonFile::read() {
    Loaded loaded = readQuietly();
    if (loaded.outcome == Outcome::damaged) markDamaged(loaded.reason);
    return loaded;
}

Json JsonFile::readObject() {
    Loaded loaded = read();
    if (loaded.outcome != Outcome::read) return Json::object();
    try {
        Json value = json::parse(loaded.text);
        if (value.is_object()) return value;
        markDamaged("not a JSON object");
    } catch (const DecodingError& error) {
        markDamaged(error.what());
    }
    return Json::object();
}

void JsonFile::markDamaged(const std::string& reason) {
    damaged_ = true;
    if (damageReported_) return;
    damageReported_ = true;
    const auto aside = nextAsidePath();
    report(path_.string() + " cannot be read (" + reason + "); using the defaults, and keeping it as " +
           (aside ? *aside : corruptPath()).string() + " before it is next written");
}

std::optional<fs::path> JsonFile::keepCopy(std::string_view bytes) const {
    return atFreeAsideName(path_, [&](const fs::path& aside) {
        UniqueFd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) return errno;
        for (std::size_t written = 0; written < bytes.size();) {
            ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                // A part of the text is no copy of it: an ENOSPC must not read as EEXIST.
                int error = errno;
                ::unlink(aside.c_str());
                return error;
            }
            written += static_cast<std::size_t>(n);
        }
        if (::fsync(fd.get()) != 0 || fd.close() != 0) {
            int error = errno;
            ::unlink(aside.c_str());
            return error;
        }
        return 0;
    });
}

std::optional<fs::path> JsonFile::keepLink() const {
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, so a
    // link that loops or points far away is kept as it is. A link to a
    // regular file (one too large) is another matter: the next write goes
    // through it and replaces that file, so the file itself is kept.
    const fs::path kept = linkedFile(path_).value_or(path_);
    return atFreeAsideName(path_, [&](const fs::path& aside) {
        return ::linkat(AT_FDCWD, kept.c_str(), AT_FDCWD, aside.c_str(), 0) == 0 ? 0 : errno;
    });
}

bool JsonFile::write(std::string_view bytes) {
    try {
        if (damaged_) {
            // Only once the damaged file is safe beside it may a new one replace it.
            if (!atFreeAsideName(path_, [&](const fs::path& aside) { return renameWithoutReplacing(path_, aside); })) {
                if (errno == EEXIST) {
                    throw FileError("rename", path_, EEXIST,
                                    "it cannot be read and " + corruptPath().filename().string() + " to " +
                                        asidePath(path_, maxKeptAside).filename().string() +
                                        " already keep earlier damaged copies; remove some of them");
                }
                if (errno != ENOENT) throw FileError("rename", path_, errno);
            }
            damaged_ = false;
        }
        // A link (the user keeps the file elsewhere) is written through: the
        // file it leads to is replaced beside itself and keeps its mode. A
        // link that leads to no file was kept aside when it was read.
        const fs::path target = linkedFile(path_).value_or(path_);
        mode_t mode = 0600;
        if (target == path_) {
            createDirectories(path_.parent_path(), 0700);
        } else if (struct stat info {}; ::stat(target.c_str(), &info) == 0) {
            mode = info.st_mode & 0777;
        }
        writeFileAtomically(target, bytes, mode);
        if (writeFailureReported_) {
            report(path_.string() + " is written again: the changes that were kept in memory are saved");
        }
        writeFailureReported_ = false;
        return true;
    } catch (const FileError& error) {
        if (!writeFailureReported_) {
            writeFailureReported_ = true;
            report(std::string(error.what()) + ": changes to " + path_.filename().string() +
                   " are kept in memory only");
        }
        return false;
    }
}

bool JsonFile::writeObject(const Json& object) {
    std::string bytes;
    try {
        bytes = object.dump() + "\n";
    } catch (const Json::exception& error) {
        report(path_.string() + " not written: " + error.what());
        return false;
    }
    return write(bytes);
}

void JsonFile::removeStaleTemporaries() const {
    const std::string prefix = "." + path_.filename().string() + ".";
    constexpr std::size_t suffixLength = 6;  // mkostemp's XXXXXX
    std::error_code error;
    // increment(error), not ++: a folder that fails half-way must not throw.
    for (fs::directory_iterator it(path_.parent_path(), error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.size() == prefix.size() + suffixLength && name.compare(0, prefix.size(), prefix) == 0 &&
            it->is_regular_file(ignored)) {
            fs::remove(it->path(), ignored);
        }
    }
}

}  // namespace lanternfig
