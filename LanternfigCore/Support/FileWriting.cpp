#include "Support/FileWriting.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Support/FileReading.h"
#include "Support/UniqueFd.h"

namespace lanternfig {

void createDirectories(const std::filesystem::path& path, mode_t mode) {
    std::filesystem::path partial;
    for (const auto& component : path) {
        partial /= component;
        if (::mkdir(partial.c_str(), mode) == 0) continue;
        int error = errno;
        struct stat info {};
        if (error == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        throw FileError("mkdir", partial, error == EEXIST ? ENOTDIR : error);
    }
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) throw FileError("mkostemp", temporary, errno);

    auto fail = [&](const char* call, int error) {
        ::unlink(temporary.c_str());
        throw FileError(call, temporary, error);
    };

    for (std::size_t written = 0; written < bytes.size();) {
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd.get(), mode) != 0) fail("fchmod", errno);
    if (::fsync(fd.get()) != 0) fail("fsync", errno);
    if (fd.close() != 0) fail("close", errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail("rename", errno);

    // Makes the rename itself durable; a folder that cannot be flushed (some
    // file systems refuse) still holds a whole file.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

std::optional<std::filesystem::path> linkedFile(const std::filesystem::path& path, int maxLinks) {
    std::filesystem::path at = path;
    for (int followed = 0;; ++followed) {
        struct stat info {};
        // What cannot be looked at (a missing file, a folder that is gone or
        // closed) is where the write goes and fails, saying why.
        if (::lstat(at.c_str(), &info) != 0) return at;
        if (S_ISREG(info.st_mode)) return at;
        if (!S_ISLNK(info.st_mode) || followed == maxLinks) return std::nullopt;
        auto target = tryReadLink(AT_FDCWD, at.c_str());
        if (!target || target->empty()) return std::nullopt;
        // A relative target is read from the link's own folder; the path is
        // joined, never tidied, so the kernel resolves ".." as it would.
        std::filesystem::path next(*target);
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
}

}  // namespace lanternfig
