/*
 * Takes the lock in three steps, folder, file and flock, and stops at the first that fails,
 * leaving the status at unavailable with error_ naming what failed and where. A lock held
 * elsewhere changes only the status and leaves the error text empty.
 */
#include "InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "Companion/UnixSocket.h"

namespace lanternfig {

namespace {

std::string failure(const char* call, const std::filesystem::path& path, int error) {
    return std::string(call) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& file) {
    try {
        // Another user able to enter the folder could hold our lock.
        UnixSocket::preparePrivateFolder(file.string());
    } catch (const UnixSocket::SocketError& error) {
        error_ = error.textForm() + " " + file.parent_path().string();
        return;
    }
    // O_CLOEXEC keeps a program started later from inheriting the descriptor and, with it, the
    // lock. O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
    fd_.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd_) {
        error_ = failure("open", file, errno);
        return;
    }
    int result;
    do {
        result = ::flock(fd_.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        status_ = Status::acquired;
    } else if (errno == EWOULDBLOCK) {
        status_ = Status::heldByAnother;
    } else {
        error_ = failure("flock", file, errno);
    }
}

}  // namespace lanternfig
