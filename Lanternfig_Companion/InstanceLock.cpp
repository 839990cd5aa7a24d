#include "InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lanternfig {

namespace {

std::string failure(const char* call, const std::filesystem::path& path, int error) {
    return std::string(call) + " " + path.string() + ": " + std::strerror(error);
}

// The folder must be a real directory of ours that nobody else can enter, or
// another user could hold our lock or answer in our place.
std::string preparePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure("mkdir", folder, errno);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return failure("lstat", folder, errno);
    if (!S_ISDIR(info.st_mode)) return failure("mkdir", folder, ENOTDIR);
    if (info.st_uid != ::geteuid()) return failure("mkdir", folder, EPERM);
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return failure("chmod", folder, errno);
    return {};
}

}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& file) {
    error_ = preparePrivateFolder(file.parent_path());
    if (!error_.empty()) return;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = failure("open", file, errno);
        return;
    }
    int result;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        status_ = Status::acquired;
    } else if (errno == EWOULDBLOCK) {
        status_ = Status::heldByAnother;
    } else {
        error_ = failure("flock", file, errno);
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace lanternfig
