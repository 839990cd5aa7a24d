/*
 * Checks which servers may be probed and at which hosts. The decision rests on the process, the
 * scheme and the port, while the hosts come from the bound addresses, with wildcards and loopback
 * addresses turned into loopback targets. The project's own programs are recognised by their
 * executable path and left alone, so the way those paths are put together from folders is checked
 * here as well.
 */
#include "Identification/ProbePolicy.h"
#include "Processes/LanternfigPrograms.h"
#include "testing/ChildProcess.h"
#include "testing/Servers.h"

#include <gtest/gtest.h>

namespace lanternfig {
namespace {

using Hosts = std::vector<std::string>;

TEST(ProbePolicy, HostsForBoundAddresses) {
    struct Case {
        Hosts addresses;
        Hosts hosts;
    } cases[] = {
        {{}, {"127.0.0.1", "::1"}},
        {{"0.0.0.0"}, {"127.0.0.1"}},
        {{"::"}, {"127.0.0.1", "::1"}},
        {{"::", "0.0.0.0"}, {"127.0.0.1"}},
        {{"127.0.0.53"}, {"127.0.0.1"}},
        {{"::1", "127.0.0.1"}, {"127.0.0.1"}},
        {{"::1"}, {"::1"}},
        {{"192.168.1.20", "::"}, {"127.0.0.1", "::1"}},
        {{"192.168.1.20"}, {"192.168.1.20"}},
        {{"fe80::1c2d:3e4f", "192.168.1.20"}, {"fe80::1c2d:3e4f", "192.168.1.20"}},
    };
    for (const auto& c : cases) {
        Endpoint endpoint{8080, Scheme::tcp, Endpoint::exposureOf(c.addresses), c.addresses};
        EXPECT_EQ(ProbePolicy::hosts(endpoint), c.hosts) << ::testing::PrintToString(c.addresses);
    }
}

TEST(ProbePolicy, ShouldProbe) {
    // A restricted process is refused even where the scheme is http. A tcp scheme alone does not
    // rule out a probe: 8080 is tried, while 5432, 22 and 27017 are refused by their port.
    struct Case {
        bool restricted;
        std::uint16_t port;
        Scheme scheme;
        bool probe;
    } cases[] = {
        {true, 3000, Scheme::http, false},
        {false, 5432, Scheme::tcp, false},
        {false, 22, Scheme::tcp, false},
        {false, 27017, Scheme::tcp, false},
        {false, 8080, Scheme::tcp, true},
        {false, 8080, Scheme::https, true},
    };
    for (const auto& c : cases) {
        ProcessIdentity process = testing::makeProcess(42, "server", std::nullopt);
        process.restricted = c.restricted;
        Server server = testing::makeServer(testing::makeEndpoint(c.port, c.scheme), process);
        EXPECT_EQ(ProbePolicy::shouldProbe(server), c.probe) << c.port << " restricted " << c.restricted;
    }
    // Pins the size of the port list, so adding or removing a port has to be matched here.
    EXPECT_EQ(ProbePolicy::nonHTTPPorts().size(), 25u);
}

// `lanternfig list` (or any program of ours) leaves the app's phone sync
// port alone: a probe there is a stranger's frame in the app's own log.
TEST(ProbePolicy, TheListenersOfLanternfigsOwnProgramsAreNotProbed) {
    const std::string built = testing::binDir();
    struct Case {
        std::optional<std::string> executable;
        bool probe;
    } cases[] = {
        {built + "/lanternfig-app", false},
        {built + "/lanternfig", false},
        {built + "/lanternfig-companion", false},
        {built + "/lanternfig-phone-test-client", false},
        {"/usr/bin/node", true},
        {"/tmp/elsewhere/lanternfig-app", true},  // the name alone proves nothing
        {built + "/lanternfig-test-listener", true},
        {std::nullopt, true},
    };
    // Name, port and scheme are the same in all cases, so the executable path alone decides. The
    // test listener shows that lying in the same folder as our programs is not enough.
    for (const auto& c : cases) {
        ProcessIdentity process = testing::makeProcess(4242, "lanternfig-app");
        process.executablePath = c.executable;
        Server server = testing::makeServer(testing::makeEndpoint(43210, Scheme::tcp), process);
        EXPECT_EQ(ProbePolicy::shouldProbe(server), c.probe) << c.executable.value_or("(no executable)");
        // With nothing else here to forbid a probe, being ours and being probed are exact
        // opposites.
        EXPECT_EQ(LanternfigPrograms::isOurs(process), !c.probe);
    }
}

}  // namespace
}  // namespace lanternfig

namespace lanternfig {
namespace {

// Our programs are looked for where they were installed, in the build tree
// and beside the program that asks: each folder once, in that order.
TEST(LanternfigPrograms, EachFolderGivesEveryProgramOnce) {
    // The empty folder is skipped, the trailing slash is not doubled and the repeated folder adds
    // nothing, so five entries leave three folders.
    const std::vector<std::string> paths = LanternfigPrograms::executablesIn({"/usr/local/bin", "", "/opt/lf/bin/",
                                                                              "/usr/local/bin", "/"});
    const std::vector<std::string> names{"lanternfig-app", "lanternfig", "lanternfig-companion", "lanternfig-widget",
                                         "lanternfig-phone-test-client"};
    // The loop reads up to index 2 * 5 + 4 = 14, so a list shorter than 15 has to stop the test
    // first.
    ASSERT_EQ(paths.size(), 3 * names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(paths[i], "/usr/local/bin/" + names[i]);
        EXPECT_EQ(paths[names.size() + i], "/opt/lf/bin/" + names[i]);
        EXPECT_EQ(paths[2 * names.size() + i], "/" + names[i]);
    }
    // A program directly under the root keeps / as its folder. A bare name has no folder and gives
    // the empty text, which executablesIn skips.
    struct Case {
        const char* executable;
        const char* folder;
    } cases[] = {
        {"/opt/lf/bin/lanternfig", "/opt/lf/bin"},
        {"/lanternfig", "/"},
        {"lanternfig", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LanternfigPrograms::folderOf(c.executable), c.folder) << c.executable;
}

}  // namespace
}  // namespace lanternfig
