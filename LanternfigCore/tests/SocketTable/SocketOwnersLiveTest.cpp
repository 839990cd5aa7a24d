// The owner cache: when /proc is walked, and that a remembered owner is
// checked again before it is trusted.
#include "SocketTable/SocketOwners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <thread>

#include "Discovery/Discovery.h"
#include "SocketTable/SockDiag.h"
#include "SocketTable/SocketTableError.h"
#include "testing/ChildProcess.h"
#include "testing/NoDescriptorsLeft.h"

namespace lanternfig {
namespace {

using testing::ListenerProcess;

struct Table {
    std::vector<KernelSocket> sockets;
    std::vector<std::uint64_t> inodes;

    // Only this test's own sockets: listeners that tests running alongside
    // open and close would otherwise add walks of their own to the counts.
    // The port alone does not single them out: under `ctest -j` another test
    // may listen on the same number at another address (::1, say), and its
    // owner may exit between two calls. Nothing else can hold 127.0.0.1:port
    // while ours listens there.
    static Table now(std::initializer_list<std::uint16_t> ports) {
        Table table;
        for (const auto& s : SockDiag::readListening()) {
            if (std::find(ports.begin(), ports.end(), s.port) == ports.end()) continue;
            if (s.family != AF_INET || s.addressText() != "127.0.0.1") continue;
            table.sockets.push_back(s);
            table.inodes.push_back(s.inode);
        }
        return table;
    }
    std::int32_t ownerOf(std::uint16_t port, const std::vector<std::int32_t>& owners) const {
        for (std::size_t i = 0; i < sockets.size(); ++i) {
            if (sockets[i].port == port) return owners[i];
        }
        return -1;
    }
};

TEST(SocketOwnersLive, WalksOnlyForNewSocketsAndRechecksRememberedOwners) {
    SocketOwners owners;
    auto group = ListenerProcess::start({"--children", "1"});
    auto table = Table::now({group.port()});
    EXPECT_EQ(table.ownerOf(group.port(), owners.owners(table.inodes)), group.pid());
    EXPECT_EQ(owners.statistics().walks, 1u);

    // Nothing new: no walk.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table.ownerOf(group.port(), owners.owners(table.inodes)), group.pid());
    EXPECT_EQ(owners.statistics().walks, 1u);

    // A new listener is looked for once.
    auto newcomer = ListenerProcess::start({});
    table = Table::now({group.port(), newcomer.port()});
    EXPECT_EQ(table.ownerOf(newcomer.port(), owners.owners(table.inodes)), newcomer.pid());
    EXPECT_EQ(owners.statistics().walks, 2u);

    // The parent lets go of the socket; its worker keeps it. The remembered
    // owner fails its check and the socket is looked for again.
    group.process.send("handover");
    ASSERT_EQ(group.process.readLine(), "done");
    EXPECT_EQ(table.ownerOf(group.port(), owners.owners(table.inodes)), group.children[0]);
    EXPECT_EQ(owners.statistics().walks, 3u);
}

// Each remembered socket is checked, not one per owner: the parent lets go of
// one of its sockets (the last the table lists) and keeps the others.
TEST(SocketOwnersLive, AnOwnerThatLetsGoOfOneSocketKeepsTheOthers) {
    SocketOwners owners;
    auto group = ListenerProcess::start({"--count", "4", "--children", "1"});
    ASSERT_EQ(group.ports.size(), 4u);
    auto table = Table::now({group.ports[0], group.ports[1], group.ports[2], group.ports[3]});
    ASSERT_EQ(table.sockets.size(), 4u);
    auto found = owners.owners(table.inodes);
    EXPECT_EQ(found, std::vector<std::int32_t>(4, group.pid()));

    const std::uint16_t released = table.sockets.back().port;
    group.process.send("handover " + std::to_string(released));
    ASSERT_EQ(group.process.readLine(), "done");
    found = owners.owners(table.inodes);
    for (std::size_t i = 0; i < table.sockets.size(); ++i) {
        const bool handedOver = table.sockets[i].port == released;
        EXPECT_EQ(found[i], handedOver ? group.children[0] : group.pid()) << "port " << table.sockets[i].port;
    }
    EXPECT_EQ(owners.statistics().walks, 2u);
}

// A listener whose owner leaves a worker holding the socket when it exits.
// The owner forks the worker, reports the port and the worker's pid, and
// exits when told; the worker stays until this test's end of a pipe closes
// (also when the test dies), so nothing outlives the test for long.
class OrphanedSocket {
public:
    OrphanedSocket() {
        int report[2], leave[2], hold[2];
        if (::pipe(report) != 0 || ::pipe(leave) != 0 || ::pipe(hold) != 0) throw std::runtime_error("pipe");
        owner_ = ::fork();
        if (owner_ < 0) throw std::runtime_error("fork");
        if (owner_ == 0) runOwner(report, leave, hold);
        ::close(report[1]);
        ::close(leave[0]);
        ::close(hold[0]);
        leave_ = leave[1];
        hold_ = hold[1];
        Report message{};
        const bool reported = ::read(report[0], &message, sizeof message) == sizeof message;
        ::close(report[0]);
        if (!reported) throw std::runtime_error("the owner did not report its listener");
        port_ = message.port;
        worker_ = message.worker;
    }
    ~OrphanedSocket() {
        ::close(hold_);
        endOwner();
    }

    pid_t owner() const { return owner_; }
    pid_t worker() const { return worker_; }
    std::uint16_t port() const { return port_; }

    void endOwner() {
        if (leave_ < 0) return;
        ::close(leave_);  // the owner's signal to exit
        leave_ = -1;
        ::waitpid(owner_, nullptr, 0);
    }

private:
    struct Report {
        std::uint16_t port;
        pid_t worker;
    };

    // Only async-signal-safe calls: the test process may have other threads.
    // Each pipe's other end is closed, so that an end closed by the test
    // reads as the end of the pipe.
    [[noreturn]] static void runOwner(const int (&reports)[2], const int (&leaves)[2], const int (&holds)[2]) {
        ::close(reports[0]);
        ::close(leaves[1]);
        ::close(holds[1]);
        const int report = reports[1], leave = leaves[0], hold = holds[0];
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::_exit(1);
        }
        const pid_t worker = ::fork();
        if (worker < 0) ::_exit(1);
        if (worker == 0) {
            ::close(leave);
            waitForEnd(hold);
            ::_exit(0);
        }
        const Report message{ntohs(address.sin_port), worker};
        if (::write(report, &message, sizeof message) != sizeof message) ::_exit(1);
        waitForEnd(leave);
        ::_exit(0);
    }

    static void waitForEnd(int pipe) {
        char byte;
        for (;;) {
            const ssize_t n = ::read(pipe, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) return;
        }
    }

    pid_t owner_ = -1;
    pid_t worker_ = -1;
    std::uint16_t port_ = 0;
    int leave_ = -1;
    int hold_ = -1;
};

// Not being able to look (no descriptor left to open /proc with) is not
// the holder being someone else's: the scan fails, and nothing is
// remembered that would hide the holder once descriptors are back.
TEST(SocketOwnersLive, RunningOutOfDescriptorsIsAnErrorNotAnUnseenHolder) {
    if (!testing::NoDescriptorsLeft::available()) {
        GTEST_SKIP() << "not under the sanitizers: they need the file descriptors this test exhausts";
    }
    auto listener = ListenerProcess::start({});
    Table table = Table::now({listener.port()});
    ASSERT_EQ(table.inodes.size(), 1u);
    SocketOwners owners;
    std::optional<SocketTableError> error;
    std::vector<std::int32_t> found;
    UniqueFd sample(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    {
        testing::NoDescriptorsLeft exhausted(sample.get());
        ASSERT_TRUE(exhausted.inForce());
        try {
            found = owners.owners(table.inodes);
        } catch (const SocketTableError& thrown) {
            error = thrown;
        }
    }
    ASSERT_TRUE(error.has_value()) << "found owner " << (found.empty() ? -1 : found.front());
    EXPECT_EQ(error->kind(), SocketTableError::Kind::unreadable);
    EXPECT_EQ(error->errnoValue(), EMFILE);
    EXPECT_EQ(table.ownerOf(listener.port(), owners.owners(table.inodes)), listener.pid());
}

TEST(SocketOwnersLive, ASocketWhoseOwnerExitedBelongsToTheHolderLeft) {
    SocketOwners owners;
    OrphanedSocket socket;
    auto table = Table::now({socket.port()});
    ASSERT_EQ(table.inodes.size(), 1u);
    EXPECT_EQ(table.ownerOf(socket.port(), owners.owners(table.inodes)), socket.owner()) << "the worker's parent holds it too";
    EXPECT_EQ(table.ownerOf(socket.port(), owners.owners(table.inodes)), socket.owner());
    EXPECT_EQ(owners.statistics().walks, 1u);

    // Same socket, same inode; only its remembered owner is gone.
    socket.endOwner();
    EXPECT_EQ(table.ownerOf(socket.port(), owners.owners(table.inodes)), socket.worker());
    EXPECT_EQ(owners.statistics().walks, 2u);
    EXPECT_EQ(table.ownerOf(socket.port(), owners.owners(table.inodes)), socket.worker());
    EXPECT_EQ(owners.statistics().walks, 2u);
}

TEST(DiscoveryLiveConcurrency, ParallelScansAgree) {
    auto listener = ListenerProcess::start({"--listen", "127.0.0.1", "--listen", "::1"});
    const auto reference = Discovery::scan(Timestamp::fromSeconds(1));
    auto find = [&](const std::vector<Server>& servers) -> std::optional<Server> {
        for (const auto& s : servers) {
            if (s.endpoint.port == listener.port()) return s;
        }
        return std::nullopt;
    };
    const auto expected = find(reference);
    ASSERT_TRUE(expected);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                if (find(Discovery::scan(Timestamp::fromSeconds(1))) != expected) ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace lanternfig
