/*
 * Opens local stream sockets and moves bytes over them. connect and listen share makeAddress and
 * newSocket, and listen uses connect as a probe to tell a live server from a leftover file.
 * readExactly and writeAll loop over awaitReady with one absolute deadline, so a transfer in many
 * small parts gets no extra time. accept and peerCredentials return nothing on failure, where the
 * transfer functions throw SocketError.
 */
#include "Companion/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lanternfig::UnixSocket {

namespace {

// Socket addresses of the file system only: an empty path or one holding a
// zero byte would name the abstract namespace or another file.
sockaddr_un makeAddress(std::string_view path, socklen_t& length) {
    sockaddr_un address{};
    if (path.empty() || path.size() > maxPathBytes || path.find('\0') != std::string_view::npos) {
        throw SocketError::pathTooLong();
    }
    static_assert(sizeof(address.sun_path) == maxPathBytes + 1);
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and the check above leaves room for one more byte, so the copied
    // path is always terminated.
    std::memcpy(address.sun_path, path.data(), path.size());
    // Counts the bytes before sun_path, the path and its closing zero, not the whole structure.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return address;
}

UniqueFd newSocket() {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw SocketError::system(errno, "socket");
    return fd;
}

// Whole milliseconds until `deadline`, rounded up so a wait never ends early;
// 0 once it has passed.
int millisecondsUntil(Deadline deadline) {
    auto remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) return 0;
    // With 0.2 ms left this gives 1; truncation would give 0, which awaitReady takes for a passed
    // deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    // The cap of 1,000 seconds keeps the count within poll's int. When a capped wait runs out,
    // awaitReady returns false and the transfer loops simply wait again.
    return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

// Waits until `fd` is ready for `events`: false when the wait ended without
// it (a signal), timedOut once the deadline has passed.
bool awaitReady(int fd, short events, Deadline deadline) {
    int wait = millisecondsUntil(deadline);
    if (wait <= 0) throw SocketError::timedOut();
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, wait);
    if (ready < 0 && errno != EINTR) throw SocketError::system(errno, "poll");
    // A poll that ran out gives false too, and the caller's next round then throws timedOut.
    // Hang-ups and socket errors count as ready, so the read or send that follows reports them.
    return ready > 0;
}

}  // namespace

Deadline deadlineAfter(double seconds) {
    // Written as a negation so that NaN also yields a deadline that has already passed.
    if (!(seconds > 0)) return Clock::now();
    // About 31 years; without the cap, a huge value would overflow the clock's integer ticks in
    // the conversion below.
    if (seconds > 1e9) seconds = 1e9;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void preparePrivateFolder(std::string_view path) {
    std::filesystem::path folder = std::filesystem::path(std::string(path)).parent_path();
    if (folder.empty()) return;
    std::error_code ignored;
    // Errors for the parents can be ignored because the mkdir below fails if they are still
    // missing.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw SocketError::system(errno, "mkdir");
    struct stat info {};
    // lstat does not follow links, so a symbolic link in the folder's place fails the directory
    // test even if it points to a directory.
    if (::lstat(folder.c_str(), &info) != 0) throw SocketError::system(errno, "mkdir");
    if (!S_ISDIR(info.st_mode)) throw SocketError::system(ENOTDIR, "mkdir");
    if (info.st_uid != ::geteuid()) throw SocketError::system(EPERM, "mkdir");
    // An existing folder may have any mode, and the umask can narrow the one given to mkdir, so
    // the mode is compared in full and corrected.
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        throw SocketError::system(errno, "chmod");
    }
}

SocketError::SocketError(Kind kind, int errnum, std::string op)
    : std::runtime_error("socket error: " + textForm(kind, errnum, op)), kind_(kind), errnum_(errnum),
      op_(std::move(op)) {}

SocketError SocketError::system(int errnum, std::string op) { return SocketError(Kind::system, errnum, std::move(op)); }

std::string SocketError::textForm() const { return textForm(kind_, errnum_, op_); }

std::string SocketError::textForm(Kind kind, int errnum, const std::string& op) {
    switch (kind) {
        case Kind::system: return "system(" + std::to_string(errnum) + ", " + op + ")";
        case Kind::pathTooLong: return "pathTooLong";
        case Kind::alreadyRunning: return "alreadyRunning";
        case Kind::timedOut: return "timedOut";
        case Kind::closed: return "closed";
    }
    return "unknown";
}

UniqueFd connect(std::string_view path, double timeout) {
    socklen_t length = 0;
    sockaddr_un address = makeAddress(path, length);
    UniqueFd fd = newSocket();

    // A zero time-out would mean "wait for ever".
    double bounded = std::isfinite(timeout) ? std::clamp(timeout, 1e-6, 1e6) : 1e6;
    timeval limit{};
    // The time-out is split into whole seconds and microseconds: 1.25 becomes 1 and 250,000.
    limit.tv_sec = static_cast<time_t>(bounded);
    limit.tv_usec = static_cast<suseconds_t>((bounded - std::trunc(bounded)) * 1'000'000);
    // Truncation can leave 0 microseconds for the smallest time-out, and the kernel reads a zero
    // limit as none.
    if (limit.tv_sec == 0 && limit.tv_usec == 0) limit.tv_usec = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        throw SocketError::system(errno, "connect");
    }
    return fd;
}

UniqueFd listen(std::string_view path, int backlog) {
    socklen_t length = 0;
    sockaddr_un address = makeAddress(path, length);
    preparePrivateFolder(path);

    std::string file(path);
    struct stat existing {};
    if (::lstat(file.c_str(), &existing) == 0) {
        std::optional<SocketError> failure;
        try {
            // Only success or failure matters here; the connection itself is not kept.
            connect(path, 0.3);
        } catch (const SocketError& error) {
            failure = error;
        }
        if (!failure) throw SocketError::alreadyRunning();
        if (failure->kind() != SocketError::Kind::system) throw *failure;
        switch (failure->errnum()) {
            case ECONNREFUSED: ::unlink(file.c_str()); break;  // left behind by a server that ended
            case ENOENT: break;                                 // went away meanwhile
            case EAGAIN:
            case ETIMEDOUT: throw SocketError::alreadyRunning();  // alive, only busy
            default: throw *failure;
        }
    }

    UniqueFd fd = newSocket();
    // bind creates the socket file and fails with EADDRINUSE if another server has made one since
    // the probe.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        throw SocketError::system(errno, "bind");
    }
    ::chmod(file.c_str(), 0600);
    if (::listen(fd.get(), backlog) != 0) {
        // Saved first because unlink may overwrite errno.
        int error = errno;
        ::unlink(file.c_str());
        throw SocketError::system(error, "listen");
    }
    // poll may report a connection that is gone by the time accept4 runs; a non-blocking listener
    // then returns at once instead of waiting past the time-out.
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
    return fd;
}

std::optional<UniqueFd> accept(int listener, double timeout) {
    // NaN and infinity become the largest int poll takes, about 24.8 days. A negative time-out
    // becomes 0, which only checks for a waiting connection.
    double ms = std::isfinite(timeout) ? std::clamp(timeout * 1000.0, 0.0, 2'147'483'647.0) : 2'147'483'647.0;
    pollfd entry{listener, POLLIN, 0};
    // A signal that interrupts poll also ends the wait with nothing, possibly before the time-out.
    if (::poll(&entry, 1, static_cast<int>(ms)) <= 0 || !(entry.revents & POLLIN)) return std::nullopt;
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return UniqueFd(fd);
}

std::vector<std::uint8_t> readExactly(int fd, std::size_t count, Deadline deadline) {
    std::vector<std::uint8_t> buffer(count);
    std::size_t offset = 0;
    while (offset < count) {
        if (!awaitReady(fd, POLLIN, deadline)) continue;
        // Asks for no more than is still missing, so bytes beyond count stay in the socket for the
        // next read.
        ssize_t n = ::read(fd, buffer.data() + offset, count - offset);
        if (n == 0) throw SocketError::closed();
        if (n < 0) {
            // Neither error moves the offset; the next round waits again under the same deadline.
            if (errno == EINTR || errno == EAGAIN) continue;
            throw SocketError::system(errno, "read");
        }
        offset += static_cast<std::size_t>(n);
    }
    return buffer;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes, Deadline deadline) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // Waiting in poll rather than in a blocking send keeps the deadline
        // even on sockets without a send time-out.
        if (!awaitReady(fd, POLLOUT, deadline)) continue;
        // MSG_DONTWAIT makes send take what fits and return, so a large buffer goes out over
        // several rounds. MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a signal.
        ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw SocketError::system(errno, "write");
        }
        offset += static_cast<std::size_t>(n);
    }
}

std::optional<PeerCredentials> peerCredentials(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The size must match as well: a shorter answer would leave fields at zero, and uid 0 would
    // read as root.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
        return std::nullopt;
    }
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

}  // namespace lanternfig::UnixSocket
