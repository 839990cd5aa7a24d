/*
 * Runs the UnixSocket calls against real kernel sockets. Tests of listen, connect and accept use
 * socket files in a temporary folder, while those of reading, writing and peer credentials use
 * unnamed connected pairs. Errors arrive as thrown SocketError values, which socketFailureOf turns
 * into results that can be compared. Each test makes its own folder or pair, so the tests share no
 * state, but inside a test the order of calls often matters because queued connections and open
 * descriptors carry over.
 */
#include "Companion/UnixSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

#include "testing/CompanionSockets.h"

namespace lanternfig {
namespace {

using UnixSocket::SocketError;
using testing::TemporaryFolder;

// lstat reports on a symbolic link itself instead of its target. The mask drops the file type and
// keeps the permission, setuid, setgid and sticky bits.
std::uint32_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A link with a missing target also counts as existing, because lstat doesn't follow it.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// An empty optional never equals a SocketError, so an operation that throws nothing fails the
// comparisons below.
template <typename Operation>
std::optional<SocketError> socketFailureOf(Operation operation) {
    return testing::failureOf<SocketError>(operation);
}

// A socket file whose server has gone: bound, then closed without unlinking.
void leaveDeadSocket(const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // string::copy adds no terminator. The zeroed structure and the byte held back provide it, and
    // a longer path would be cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // The descriptor closes on return but the file stays, so a later connect finds it and is
    // refused. ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// Both ends belong to this process and have no file. EXPECT is used because ASSERT can't return
// from a function that gives a value.
std::pair<UniqueFd, UniqueFd> connectedPair() {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    return {UniqueFd(pair[0]), UniqueFd(pair[1])};
}

TEST(UnixSocket, PathLengthLimit) {
    TemporaryFolder folder;
    std::string base = pathIn(folder, "");
    // Keeps the subtraction below from wrapping round and leaves room for the filler. A base of 30
    // bytes, for example, gets 77 more to reach 107.
    ASSERT_LT(base.size(), 60u);
    std::string longest = base + std::string(UnixSocket::maxPathBytes - base.size(), 's');
    // On Linux sun_path has 108 bytes, one of which is needed for the terminating zero.
    ASSERT_EQ(longest.size(), 107u);

    UniqueFd listener = UnixSocket::listen(longest, 4);
    // This succeeds without an accept, because the kernel queues the connection in the listener's
    // backlog.
    UniqueFd client = UnixSocket::connect(longest, 1);
    EXPECT_TRUE(client);

    // Counted while the listener and client are open, so a change afterwards can only come from
    // the failing calls.
    std::size_t before = testing::openDescriptorCount();
    // One byte too many, an empty path, and a path with a zero byte inside, which the kernel would
    // take to end at "a". All three are reported as the same error, before a descriptor can leak.
    for (const std::string& path : {longest + "s", std::string(), base + std::string("a\0b", 3)}) {
        EXPECT_EQ(socketFailureOf([&] { UnixSocket::connect(path, 1); }), SocketError::pathTooLong());
        EXPECT_EQ(socketFailureOf([&] { UnixSocket::listen(path, 4); }), SocketError::pathTooLong());
    }
    EXPECT_EQ(testing::openDescriptorCount(), before);
}

TEST(UnixSocket, ConnectFailuresCarryErrnoAndCall) {
    TemporaryFolder folder;
    leaveDeadSocket(pathIn(folder, "dead.sock"));
    // A regular file is refused by the kernel just like a dead socket, so the two give the same
    // errno.
    std::ofstream(pathIn(folder, "plain")) << "x";
    EXPECT_EQ(socketFailureOf([&] { UnixSocket::connect(pathIn(folder, "missing"), 1); }), SocketError::system(ENOENT, "connect"));
    EXPECT_EQ(socketFailureOf([&] { UnixSocket::connect(pathIn(folder, "dead.sock"), 1); }),
              SocketError::system(ECONNREFUSED, "connect"));
    EXPECT_EQ(socketFailureOf([&] { UnixSocket::connect(pathIn(folder, "plain"), 1); }),
              SocketError::system(ECONNREFUSED, "connect"));
    // 111 is the Linux number of ECONNREFUSED; the text carries the number, not the symbol.
    EXPECT_EQ(SocketError::system(ECONNREFUSED, "connect").textForm(), "system(111, connect)");
}

TEST(UnixSocket, ListenMakesAPrivateFolderAndSocket) {
    TemporaryFolder folder;
    // Neither "a" nor "a/lanternfig" exists yet, so listen has to create both levels.
    std::string path = pathIn(folder, "a/lanternfig/companion.sock");
    UniqueFd listener = UnixSocket::listen(path, 4);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(pathIn(folder, "a/lanternfig")), 0700u);

    // An existing folder that others could enter is closed first.
    ASSERT_EQ(::mkdir((pathIn(folder, "open")).c_str(), 0755), 0);
    UniqueFd second = UnixSocket::listen(pathIn(folder, "open/companion.sock"), 4);
    EXPECT_EQ(modeOf(pathIn(folder, "open")), 0700u);
}

TEST(UnixSocket, ListenRefusesAFolderThatIsNotARealDirectory) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkdir((pathIn(folder, "real")).c_str(), 0700), 0);
    // The target is a valid directory with mode 0700, so being a link is the only possible reason
    // for the refusal.
    ASSERT_EQ(::symlink((pathIn(folder, "real")).c_str(), (pathIn(folder, "link")).c_str()), 0);
    std::ofstream(pathIn(folder, "file")) << "x";
    EXPECT_EQ(socketFailureOf([&] { UnixSocket::listen(pathIn(folder, "link/companion.sock"), 4); }),
              SocketError::system(ENOTDIR, "mkdir"));
    // The refusal must come before the socket is bound, or it would have appeared in the link's
    // target.
    EXPECT_FALSE(exists(pathIn(folder, "real/companion.sock")));
    EXPECT_TRUE(socketFailureOf([&] { UnixSocket::listen(pathIn(folder, "file/companion.sock"), 4); }).has_value());
}

TEST(UnixSocket, OnlyARefusedOrMissingSocketIsReplaced) {
    TemporaryFolder folder;
    struct Case {
        const char* what;
        // Leaves the old object at the path that listen must then take over.
        std::function<void(const std::string&)> prepare;
    } stale[] = {
        {"socket of a server that ended", leaveDeadSocket},
        {"regular file", [](const std::string& path) { std::ofstream(path) << "x"; }},
    };
    for (const auto& c : stale) {
        std::string path = pathIn(folder, "stale.sock");
        c.prepare(path);
        UniqueFd listener = UnixSocket::listen(path, 4);
        EXPECT_EQ(modeOf(path), 0600u) << c.what;
        EXPECT_TRUE(static_cast<bool>(UnixSocket::connect(path, 1))) << c.what;
        // Closing a listener doesn't remove its file, so the unlink that follows gives the next
        // case a free path.
        listener.reset();
        ::unlink(path.c_str());
    }

    // A live server keeps its socket, even when it is too busy to accept.
    std::string path = pathIn(folder, "live.sock");
    // With a backlog of 0, Linux still lets one connection wait, and the next steps depend on that
    // single place.
    UniqueFd live = UnixSocket::listen(path, 0);
    EXPECT_EQ(socketFailureOf([&] { UnixSocket::listen(path, 4); }), SocketError::alreadyRunning());
    // That probe's connection now fills the backlog of 0, so the next probe waits in vain.
    EXPECT_EQ(socketFailureOf([&] { UnixSocket::connect(path, 0.05); }), SocketError::system(EAGAIN, "connect"));
    // The probe inside listen now gets no answer in time. That must count as a live server; only a
    // refusal shows that the socket is dead.
    EXPECT_EQ(socketFailureOf([&] { UnixSocket::listen(path, 4); }), SocketError::alreadyRunning());
    EXPECT_TRUE(exists(path));
    // The first probe's connection is still queued although its client has closed, so accept
    // returns it and shows that the original listener still works.
    auto accepted = UnixSocket::accept(live.get(), 1);
    EXPECT_TRUE(accepted.has_value());
}

TEST(UnixSocket, AcceptGivesNothingWhenNobodyCalls) {
    TemporaryFolder folder;
    UniqueFd listener = UnixSocket::listen(pathIn(folder, "s"), 4);
    // Running out of time is a normal, empty result here, not an error.
    EXPECT_FALSE(UnixSocket::accept(listener.get(), 0.05).has_value());
    UniqueFd client = UnixSocket::connect(pathIn(folder, "s"), 1);
    auto accepted = UnixSocket::accept(listener.get(), 1);
    ASSERT_TRUE(accepted.has_value());
    // Without this flag a program started later would inherit the connection and could hold it
    // open.
    EXPECT_TRUE(::fcntl(accepted->get(), F_GETFD) & FD_CLOEXEC);
}

TEST(UnixSocket, ReadExactly) {
    {
        auto pair = connectedPair();
        auto& reader = pair.first;
        // Taken before the deadline is computed, so the elapsed time can't come out below the 200
        // ms waited. The other end stays open in the pair, which makes this a timeout and not a
        // close.
        auto started = UnixSocket::Clock::now();
        EXPECT_EQ(socketFailureOf([&] { UnixSocket::readExactly(reader.get(), 4, UnixSocket::deadlineAfter(0.2)); }),
                  SocketError::timedOut());
        EXPECT_GE(UnixSocket::Clock::now() - started, std::chrono::milliseconds(200));
    }
    {
        auto pair = connectedPair();
        auto& reader = pair.first;
        auto& writer = pair.second;
        testing::sendBytes(writer.get(), {1, 2});
        // Two of the four bytes arrive before the end of the stream. The caller gets an error, not
        // the partial data.
        writer.reset();
        EXPECT_EQ(socketFailureOf([&] { UnixSocket::readExactly(reader.get(), 4, UnixSocket::deadlineAfter(1)); }),
                  SocketError::closed());
    }
    {
        auto pair = connectedPair();
        auto& reader = pair.first;
        auto& writer = pair.second;
        // The thread holds only the descriptor number, so the pair must stay alive until the join
        // below.
        std::thread slow([fd = writer.get()] {
            for (std::uint8_t b : {1, 2, 3, 4}) {
                testing::sendBytes(fd, {b});
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // The bytes come about 5 ms apart, so the call has to gather them over several reads under
        // one deadline.
        EXPECT_EQ(UnixSocket::readExactly(reader.get(), 4, UnixSocket::deadlineAfter(5)),
                  (std::vector<std::uint8_t>{1, 2, 3, 4}));
        slow.join();
    }
    // Asking for zero bytes succeeds at once, even with an invalid descriptor and a deadline that
    // has been reached.
    EXPECT_TRUE(UnixSocket::readExactly(-1, 0, UnixSocket::deadlineAfter(0)).empty());
}

TEST(UnixSocket, WriteAll) {
    {
        auto pair = connectedPair();
        auto& reader = pair.first;
        auto& writer = pair.second;
        // The socket has room for the byte, but a deadline already reached must win, and nothing
        // may be sent.
        EXPECT_EQ(socketFailureOf([&] { UnixSocket::writeAll(writer.get(), testing::bytesOf("x"), UnixSocket::Clock::now()); }),
                  SocketError::timedOut());
        // Starts at -1 so that a failed ioctl can't pass for an empty queue.
        int pending = -1;
        ::ioctl(reader.get(), FIONREAD, &pending);
        EXPECT_EQ(pending, 0);
        UnixSocket::writeAll(-1, {}, UnixSocket::Clock::now());  // nothing to write: the descriptor is not used
    }
    {
        // A peer that never reads cannot hold a writer past its deadline.
        auto pair = connectedPair();
        auto& writer = pair.second;
        // 8 << 20 is 8,388,608 bytes, far more than a socket buffer normally holds, so the write
        // must block part of the way through.
        std::vector<std::uint8_t> lots(8 << 20, 'x');
        EXPECT_EQ(socketFailureOf([&] { UnixSocket::writeAll(writer.get(), lots, UnixSocket::deadlineAfter(0.2)); }),
                  SocketError::timedOut());
    }
    {
        // SIGPIPE keeps its default action here: raising it would end the test binary.
        auto pair = connectedPair();
        auto& reader = pair.first;
        auto& writer = pair.second;
        reader.reset();
        EXPECT_EQ(socketFailureOf([&] { UnixSocket::writeAll(writer.get(), testing::bytesOf("x"), UnixSocket::deadlineAfter(1)); }),
                  SocketError::system(EPIPE, "write"));
    }
}

// The pair was made by this process, so the peer's credentials are its own. Linux records the
// effective uid, hence geteuid.
TEST(UnixSocket, PeerCredentialsNameTheOtherProcess) {
    auto pair = connectedPair();
    auto& a = pair.first;
    auto peer = UnixSocket::peerCredentials(a.get());
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->uid, ::geteuid());
    EXPECT_FALSE(UnixSocket::peerCredentials(-1).has_value());
}

}  // namespace
}  // namespace lanternfig
