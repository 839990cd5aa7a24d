// The owner cache: when /proc is walked, and that a remembered owner is
// checked again before it is trusted.
#include "SocketTable/SocketOwners.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

#include "Discovery/Discovery.h"
#include "SocketTable/SockDiag.h"
#include "testing/ChildProcess.h"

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
