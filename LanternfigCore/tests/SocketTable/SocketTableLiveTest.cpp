// The socket table against real listeners: child processes that listen, and
// the system's own `ss` as the reference for what the kernel holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "Discovery/Discovery.h"
#include "SocketTable/SocketTable.h"
#include "testing/ChildProcess.h"

namespace lanternfig {
namespace {

using testing::ChildProcess;
using testing::ListenerProcess;

// Each call runs a fresh scan, so the result shows what is listening at that moment. Filtering by
// port keeps the machine's unrelated listeners out, and the callers then expect exactly one
// server, however many sockets or processes stand behind the port.
std::vector<Server> serversOn(std::uint16_t port) {
    std::vector<Server> found;
    for (auto& server : Discovery::scan(Timestamp::now())) {
        if (server.endpoint.port == port) found.push_back(server);
    }
    return found;
}

TEST(SocketTableLive, AddressesAndExposureOfOneProcess) {
    using V = std::vector<std::string>;
    struct Case {
        V listen;
        Exposure exposure;
    } cases[] = {
        {V{"127.0.0.1", "::1"}, Exposure::loopback},
        {V{"::"}, Exposure::network},
        {V{"0.0.0.0"}, Exposure::network},
        {V{"127.0.0.1"}, Exposure::loopback},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments;
        for (const auto& address : c.listen) arguments.insert(arguments.end(), {"--listen", address});
        auto listener = ListenerProcess::start(arguments);
        auto servers = serversOn(listener.port());
        // Has to be an ASSERT, because servers[0] below would read past the end of an empty
        // vector.
        ASSERT_EQ(servers.size(), 1u) << c.listen[0];
        const Server& server = servers[0];
        EXPECT_EQ(server.endpoint.boundAddresses, c.listen);
        EXPECT_EQ(server.endpoint.exposure, c.exposure) << c.listen[0];
        EXPECT_EQ(server.process.pid, listener.pid());
        EXPECT_EQ(server.process.name, "lanternfig-test-listener");
        EXPECT_EQ(server.process.executablePath, testing::binDir() + "/lanternfig-test-listener");
    }
}

// In the first group four processes hold one socket. Each worker's parent holds it too, so the
// workers are passed over and the group's parent is the owner. After the handover the parent no
// longer holds the socket, so the same rule picks the child.
TEST(SocketTableLive, SharedSocketsBelongToTheHolderWhoseParentDoesNotHoldThem) {
    // A pre-forked group: the parent and three workers hold the socket.
    auto group = ListenerProcess::start({"--children", "3"});
    ASSERT_EQ(group.children.size(), 3u);
    auto servers = serversOn(group.port());
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].process.pid, group.pid());

    // Handed over: the parent forked a child and closed its own copy.
    auto handed = ListenerProcess::start({"--handover"});
    ASSERT_EQ(handed.children.size(), 1u);
    servers = serversOn(handed.port());
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].process.pid, handed.children[0]);
}

TEST(SocketTableLive, EstablishedConnectionsAreNotListed) {
    auto listener = ListenerProcess::start({"--connections", "5"});
    // Collects every port reported for the listener's pid. An end of a connection in that process
    // with another local port would add a second element and fail the comparison.
    std::set<std::uint16_t> ports;
    for (const auto& raw : SocketTable::listeners()) {
        if (raw.pid == listener.pid()) ports.insert(raw.port);
    }
    EXPECT_EQ(ports, std::set<std::uint16_t>{listener.port()});
}

// (port, address) pairs that `ss -Hltn` reports.
std::set<std::pair<std::uint16_t, std::string>> ssListeners() {
    // -H drops the header, -l keeps listening sockets, -t limits the list to TCP and -n prints
    // numbers. Without -n a port could appear as a service name, which std::stoi below cannot
    // convert.
    auto ss = ChildProcess::start({"/usr/bin/ss", "-Hltn"});
    // The output is drained before waiting, since a child blocked on a full pipe would not exit.
    std::istringstream lines(ss.readAll());
    EXPECT_EQ(ss.wait(), 0);
    std::set<std::pair<std::uint16_t, std::string>> pairs;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string state, receive, send, local;
        words >> state >> receive >> send >> local;
        // The last colon is the separator, because IPv6 addresses contain colons themselves:
        // "[::1]:8080" splits into "[::1]" and "8080".
        auto colon = local.rfind(':');
        std::string host = local.substr(0, colon);
        auto port = static_cast<std::uint16_t>(std::stoi(local.substr(colon + 1)));
        if (host.starts_with("[")) host = host.substr(1, host.size() - 2);
        if (auto percent = host.find('%'); percent != std::string::npos) host.resize(percent);
        if (host == "*") host = "::";  // ss writes a dual-stack wildcard as "*"
        pairs.emplace(port, host);
    }
    return pairs;
}

TEST(SocketTableLive, SameListenersAsSs) {
    if (::access("/usr/bin/ss", X_OK) != 0) GTEST_SKIP() << "ss is not installed";
    auto a = ListenerProcess::start({"--listen", "127.0.0.1", "--listen", "::1"});
    auto b = ListenerProcess::start({"--listen", "::", "--count", "3"});
    // Other programs (and tests running beside this one) open and close
    // listeners all the time, so our read is bracketed by two of ss: what ss
    // saw both times must be ours, and all of ours must be something ss saw.
    // A real difference persists over attempts; a race does not.
    using Pairs = std::set<std::pair<std::uint16_t, std::string>>;
    // Declared outside the loop so that the checks after it judge the last attempt made.
    Pairs ours, missing, extra;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Pairs before = ssListeners();
        ours.clear();
        for (const auto& raw : SocketTable::listeners()) {
            // Raw listeners carry one address each; it is the scan that joins the addresses of one
            // process into a single server.
            ASSERT_EQ(raw.addresses.size(), 1u);
            ours.emplace(raw.port, raw.addresses[0]);
        }
        const Pairs after = ssListeners();
        missing.clear();
        extra.clear();
        for (const auto& pair : before) {
            // A listener that closed after the first ss run is in before but not in after, so it
            // does not count as missing.
            if (after.contains(pair) && !ours.contains(pair)) missing.insert(pair);
        }
        for (const auto& pair : ours) {
            // A listener that opened after the first ss run is excused if the second one sees it.
            // One that opened and closed between the two still counts as extra and costs another
            // attempt.
            if (!before.contains(pair) && !after.contains(pair)) extra.insert(pair);
        }
        if (missing.empty() && extra.empty()) break;
    }
    EXPECT_EQ(missing, Pairs{}) << "listening by ss, not by us";
    EXPECT_EQ(extra, Pairs{}) << "listening by us, not by ss";
    // Two empty sets would agree as well, so known sockets of both helpers must be present,
    // including the last of b's three.
    EXPECT_TRUE(ours.contains({a.port(), "::1"}));
    EXPECT_TRUE(ours.contains({b.ports[2], "::"}));
}

TEST(SocketTableLive, HundredScansGiveIdenticalIdsAndAddressOrder) {
    auto a = ListenerProcess::start({"--listen", "127.0.0.1", "--listen", "::1"});
    // Asks for the same addresses as a in the opposite order, and with two children sharing the
    // sockets, so neither the order of opening nor the number of holders may show in the result.
    auto b = ListenerProcess::start({"--listen", "::1", "--listen", "127.0.0.1", "--children", "2"});
    auto mine = [&](const std::vector<Server>& servers) {
        std::vector<std::pair<std::string, std::vector<std::string>>> picked;
        for (const auto& s : servers) {
            if (s.process.pid == a.pid() || s.process.pid == b.pid()) picked.emplace_back(s.id, s.endpoint.boundAddresses);
        }
        return picked;
    };
    const auto first = mine(Discovery::scan(Timestamp::now()));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].second, (std::vector<std::string>{"127.0.0.1", "::1"})) << "IPv4 sockets come first";
    // Compares whole vectors, so the order of the servers has to repeat as well as their ids and
    // addresses.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(mine(Discovery::scan(Timestamp::now())), first) << "scan " << i;
}

TEST(SocketTableLive, SelfTestFindsItsOwnListener) {
    EXPECT_EQ(SocketTable::liveSelfTest(), std::nullopt);
    auto problems = SocketTable::validate(SocketTable::listeners());
    // Only the report of an empty table is ruled out. Other reports can be true of the machine:
    // another user's listener has pid 0 in an unprivileged run, and validate reports that too.
    for (const auto& problem : problems) EXPECT_FALSE(problem.starts_with("no listeners")) << problem;
}

TEST(SocketTableLive, AnotherUsersListenerHasPidZero) {
    const char* port = std::getenv("LANTERNFIG_ROOT_LISTENER_PORT");
    // Root may look into other users' processes and would find the real owner, so the expected pid
    // 0 holds only for an unprivileged run.
    if (port == nullptr || ::geteuid() == 0) GTEST_SKIP() << "runs unprivileged, beside a root-owned listener";
    std::vector<Server> servers;
    ASSERT_NO_THROW(servers = serversOn(static_cast<std::uint16_t>(std::atoi(port))));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].process.pid, 0);
    EXPECT_EQ(servers[0].process.name, "pid 0");
}

}  // namespace
}  // namespace lanternfig
