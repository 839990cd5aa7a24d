/*
 * Checks how Discovery::servers turns raw listeners into Server entries, one for each pair of port
 * and pid. Process lookup is passed in as a function, so the tests supply invented identities and
 * count the lookups. The table covers grouping, order and exposure, and the last test covers a
 * process that can't be inspected.
 */
#include "Discovery/Discovery.h"

#include <gtest/gtest.h>

#include <map>

namespace lanternfig {
namespace {

// One scan time goes to every run, and both firstSeen and lastSeen must equal it on new entries.
const Timestamp scanTime = Timestamp::fromSeconds(1700000123.5);

ProcessIdentity known(std::int32_t pid) {
    ProcessIdentity p;
    p.pid = pid;
    p.startTime = 1700000000;
    p.name = "node";
    p.executablePath = "/usr/bin/node";
    return p;
}

// The counts add up over the life of the object, so each table case creates a new one.
struct CountingInspection {
    std::map<std::int32_t, int> calls;
    std::vector<Server> run(const std::vector<RawListener>& listeners) {
        return Discovery::servers(listeners, scanTime, [this](std::int32_t pid) -> std::optional<ProcessIdentity> {
            ++calls[pid];
            // This pid plays a process whose inspection fails; the others get a complete identity.
            if (pid == 4242) return std::nullopt;
            return known(pid);
        });
    }
};

TEST(DiscoveryServers, GroupsByPortAndPidInFirstSeenOrder) {
    using L = RawListener;
    using V = std::vector<std::string>;
    // Holds just the values that differ between cases. Scheme, state, times and provider are the
    // same for all and are checked in the loop.
    struct Expected {
        std::uint16_t port;
        std::int32_t pid;
        V addresses;
        Exposure exposure;
    };
    // In the kernel order case, 8080 with pid 20, 3000 with pid 10 and 8080 with pid 21 stay three
    // servers in that order: the port repeats but the pids differ. In the effective pid case, the
    // last fields 10 and 99 differ, yet port 3000 and pid 10 match, so the two listeners merge.
    struct Case {
        const char* what;
        std::vector<RawListener> listeners;
        std::vector<Expected> servers;
    } cases[] = {
        {"nothing", {}, {}},
        {"IPv4 and IPv6 loopback of one process",
         {L{3000, {"127.0.0.1"}, 10, 10}, L{3000, {"::1"}, 10, 10}},
         {{3000, 10, V{"127.0.0.1", "::1"}, Exposure::loopback}}},
        {"one wildcard makes it network",
         {L{3000, {"::1"}, 10, 10}, L{3000, {"0.0.0.0"}, 10, 10}},
         {{3000, 10, V{"::1", "0.0.0.0"}, Exposure::network}}},
        {"kernel order, no sorting",
         {L{8080, {"::"}, 20, 20}, L{3000, {"127.0.0.1"}, 10, 10}, L{8080, {"::"}, 21, 21}},
         {{8080, 20, V{"::"}, Exposure::network}, {3000, 10, V{"127.0.0.1"}, Exposure::loopback},
          {8080, 21, V{"::"}, Exposure::network}}},
        {"the same address twice is kept once",
         {L{3000, {"127.0.0.1"}, 10, 10}, L{3000, {"127.0.0.1"}, 10, 10}},
         {{3000, 10, V{"127.0.0.1"}, Exposure::loopback}}},
        {"no address counts as loopback", {L{5000, {}, 10, 10}}, {{5000, 10, V{}, Exposure::loopback}}},
        {"a mapped loopback is network", {L{5000, {"::ffff:127.0.0.1"}, 10, 10}},
         {{5000, 10, V{"::ffff:127.0.0.1"}, Exposure::network}}},
        {"grouping ignores the effective pid",
         {L{3000, {"127.0.0.1"}, 10, 10}, L{3000, {"::1"}, 10, 99}},
         {{3000, 10, V{"127.0.0.1", "::1"}, Exposure::loopback}}},
    };
    for (const auto& c : cases) {
        CountingInspection inspection;
        auto servers = inspection.run(c.listeners);
        // Must be an ASSERT, because the loop below indexes both lists with the same number.
        ASSERT_EQ(servers.size(), c.servers.size()) << c.what;
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const auto& s = servers[i];
            EXPECT_EQ(s.endpoint.port, c.servers[i].port) << c.what;
            EXPECT_EQ(s.process.pid, c.servers[i].pid) << c.what;
            EXPECT_EQ(s.endpoint.boundAddresses, c.servers[i].addresses) << c.what;
            EXPECT_EQ(s.endpoint.exposure, c.servers[i].exposure) << c.what;
            EXPECT_EQ(s.endpoint.scheme, Scheme::tcp);
            EXPECT_EQ(s.state, ServerState::discovered);
            EXPECT_EQ(s.firstSeen, scanTime);
            EXPECT_EQ(s.lastSeen, scanTime);
            EXPECT_FALSE(s.provider);
            EXPECT_EQ(s.id, Server::makeID(s.endpoint.port, s.process)) << c.what;
        }
        for (const auto& [pid, count] : inspection.calls) {
            // Two listeners on port 3000 with pid 10 form one key, so one lookup is expected, not
            // two. A pid serving two ports would be looked up twice.
            std::size_t keysWithPid = 0;
            for (const auto& s : servers) keysWithPid += s.process.pid == pid;
            EXPECT_EQ(static_cast<std::size_t>(count), keysWithPid) << c.what << ": one inspection per key";
        }
    }
}

TEST(DiscoveryServers, UninspectableProcessKeepsAFallbackIdentity) {
    CountingInspection inspection;
    auto servers = inspection.run({RawListener{3000, {"127.0.0.1"}, 4242, 4242}, RawListener{3001, {"::1"}, 0, 0}});
    ASSERT_EQ(servers.size(), 2u);
    const ProcessIdentity& p = servers[0].process;
    // With no identity to show, the name is made from the pid, and the unknown fields stay empty
    // instead of being guessed.
    EXPECT_EQ(p.name, "pid 4242");
    EXPECT_FALSE(p.restricted);
    EXPECT_FALSE(p.startTime);
    EXPECT_FALSE(p.executablePath);
    EXPECT_FALSE(p.uid);
    EXPECT_EQ(servers[0].id, Server::makeID(3000, p));
    // The literal pins the hash input: a missing start time enters as 0. Changing the format or
    // the fallback name would change the ids and fail here.
    EXPECT_EQ(servers[0].id, "87451d70c81cc043") << "the hash of 3000|4242|0|pid 4242";
    // pid 0 (a holder nobody can see) stays in and is inspected like any other.
    EXPECT_EQ(inspection.calls[0], 1);
    EXPECT_EQ(servers[1].process.pid, 0);
}

}  // namespace
}  // namespace lanternfig
