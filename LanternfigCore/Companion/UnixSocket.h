#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Support/UniqueFd.h"

namespace lanternfig::UnixSocket {

// Blocking operations over local stream sockets, each bounded by a deadline.
// Every descriptor is close-on-exec and no write ever raises SIGPIPE.

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

Deadline deadlineAfter(double seconds);

class SocketError : public std::runtime_error {
public:
    enum class Kind { system, pathTooLong, alreadyRunning, timedOut, closed };

    static SocketError system(int errnum, std::string op);
    static SocketError pathTooLong() { return SocketError(Kind::pathTooLong, 0, {}); }
    static SocketError alreadyRunning() { return SocketError(Kind::alreadyRunning, 0, {}); }
    static SocketError timedOut() { return SocketError(Kind::timedOut, 0, {}); }
    static SocketError closed() { return SocketError(Kind::closed, 0, {}); }

    Kind kind() const { return kind_; }
    // For `system`: errno right after the call, and the call's name.
    int errnum() const { return errnum_; }
    const std::string& op() const { return op_; }

    // The case name, with errno and call for `system`: "system(111, connect)".
    std::string textForm() const;

    bool operator==(const SocketError& other) const {
        return kind_ == other.kind_ && errnum_ == other.errnum_ && op_ == other.op_;
    }

private:
    SocketError(Kind kind, int errnum, std::string op);
    static std::string textForm(Kind kind, int errnum, const std::string& op);
    Kind kind_;
    int errnum_;
    std::string op_;
};

// The longest path a socket address holds (sun_path less its closing zero).
inline constexpr std::size_t maxPathBytes = 107;

// Connects to the socket at `path`; `timeout` bounds the connect and stays set
// as the send time-out of the returned socket. A missing file fails with
// system(ENOENT, "connect"), a file without a listener with ECONNREFUSED.
UniqueFd connect(std::string_view path, double timeout);

// Makes the folder that holds `path` (its missing parents too) and keeps it
// private: it must be a real directory owned by this user, mode 0700, or
// another user could take or answer on the names in it. Throws
// system(errno, "mkdir" or "chmod").
void preparePrivateFolder(std::string_view path);

// Listens on `path`: creates its folder private to the user (0700), and makes
// sure only one server answers there. A live socket fails with alreadyRunning,
// and so does one that is too busy to answer the probe; only a file whose
// connection is refused (nobody listens, or no socket at all) is replaced. The
// new socket file is left with mode 0600. The listener does not block in accept.
UniqueFd listen(std::string_view path, int backlog);

// Waits up to `timeout` seconds for a connection; nothing on time-out or failure.
std::optional<UniqueFd> accept(int listener, double timeout);

// Exactly `count` bytes, or timedOut at the deadline, or closed when the peer
// hangs up early. A count of 0 does not touch the descriptor.
std::vector<std::uint8_t> readExactly(int fd, std::size_t count, Deadline deadline);

// Every byte, or timedOut when the deadline passes first (also before anything
// is written); a peer that has gone fails with system(EPIPE, "write").
void writeAll(int fd, std::span<const std::uint8_t> bytes, Deadline deadline);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Who is at the other end, as the kernel recorded it at connect or listen time.
std::optional<PeerCredentials> peerCredentials(int fd);

}  // namespace lanternfig::UnixSocket
