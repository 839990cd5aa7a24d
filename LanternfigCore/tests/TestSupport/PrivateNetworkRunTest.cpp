#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testing/ChildProcess.h"

namespace lanternfig {
namespace {

using asio::ip::tcp;
using testing::ChildProcess;

// A program started through lanternfig-private-network: it tries the
// machine's listener at `machinePort`, listens on three loopback addresses
// and dials each, then prints what it saw and the port of its first
// listener, and holds them until its input closes.
const char* const probeScript = R"(
import os, socket, sys
def reaches(family, host, port):
    with socket.socket(family) as s:
        try:
            s.connect((host, port)); return "yes"
        except OSError:
            return "no"
print("machine", reaches(socket.AF_INET, "127.0.0.1", int(sys.argv[1])))
own = []
for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1"), (socket.AF_INET, "127.0.9.9")):
    listener = socket.socket(family); listener.bind((host, 0)); listener.listen(); own.append(listener)
    print("own", host, reaches(family, host, listener.getsockname()[1]))
print("uid", os.getuid())
print("network", os.environ.get("LANTERNFIG_TEST_NETWORK", "unset"))
print("port", own[0].getsockname()[1], flush=True)
sys.stdin.read()
)";

struct Seen {
    std::vector<std::string> lines;  // up to "port N"
    std::uint16_t port = 0;
};

Seen readUntilPort(ChildProcess& child) {
    Seen seen;
    while (auto line = child.readLine()) {
        seen.lines.push_back(*line);
        if (line->starts_with("port ")) {
            seen.port = static_cast<std::uint16_t>(std::stoi(line->substr(5)));
            break;
        }
    }
    return seen;
}

bool has(const Seen& seen, const std::string& line) {
    return std::find(seen.lines.begin(), seen.lines.end(), line) != seen.lines.end();
}

bool reaches(const tcp::endpoint& at) {
    asio::io_context io;
    tcp::socket socket(io);
    asio::error_code error;
    socket.connect(at, error);
    return !error;
}

std::string launcher() { return testing::binDir() + "/lanternfig-private-network"; }

// On the private network the machine's listeners are out of reach, the
// program's own are reached on every loopback address, the machine cannot
// reach them, and the program is still this user.
TEST(PrivateNetworkRun, AProgramOnItAndTheMachineCannotReachEachOther) {
    asio::io_context io;
    tcp::acceptor machine(io, {asio::ip::make_address("127.0.0.1"), 0});
    auto child = ChildProcess::start({launcher(), "/usr/bin/python3", "-c", probeScript,
                                      std::to_string(machine.local_endpoint().port())},
                                     {.captureStderr = true});
    const Seen seen = readUntilPort(child);
    const bool machineOnly = std::any_of(seen.lines.begin(), seen.lines.end(),
                                         [](const std::string& line) { return line.starts_with("network machine:"); });
    if (machineOnly) {
        child.closeInput();
        GTEST_SKIP() << "this machine gives this user no network namespace:\n" << ::testing::PrintToString(seen.lines);
    }
    ASSERT_NE(seen.port, 0) << ::testing::PrintToString(seen.lines);
    EXPECT_TRUE(has(seen, "network private")) << ::testing::PrintToString(seen.lines);
    EXPECT_TRUE(has(seen, "machine no")) << ::testing::PrintToString(seen.lines);
    for (const char* own : {"own 127.0.0.1 yes", "own ::1 yes", "own 127.0.9.9 yes"}) {
        EXPECT_TRUE(has(seen, own)) << own << " in " << ::testing::PrintToString(seen.lines);
    }
    EXPECT_TRUE(has(seen, "uid " + std::to_string(::getuid()))) << ::testing::PrintToString(seen.lines);
    EXPECT_FALSE(reaches({asio::ip::make_address("127.0.0.1"), seen.port}));
    child.closeInput();
    EXPECT_EQ(child.wait(), 0);
}

// Where no namespace may be made (here: a user namespace that allows no
// further one, with every capability dropped, as in a locked-down container)
// the program runs all the same, on the machine's network, and that is said.
TEST(PrivateNetworkRun, WhereNoNetworkMayBeMadeTheProgramRunsOnTheMachinesAndSaysSo) {
    asio::io_context io;
    tcp::acceptor machine(io, {asio::ip::make_address("127.0.0.1"), 0});
    const std::string lockDown =
        "echo 0 > /proc/sys/user/max_user_namespaces || exit 3; "
        "exec /usr/bin/setpriv --bounding-set=-all --inh-caps=-all \"$@\"";
    auto child = ChildProcess::start({"/usr/bin/unshare", "--user", "--map-root-user", "/bin/sh", "-c", lockDown,
                                      "sh", launcher(), "/usr/bin/python3", "-c", probeScript,
                                      std::to_string(machine.local_endpoint().port())},
                                     {.captureStderr = true});
    const Seen seen = readUntilPort(child);
    if (seen.port == 0 && !seen.lines.empty() && seen.lines.front().starts_with("unshare:")) {
        GTEST_SKIP() << "this machine gives this user no user namespace to lock down: " << seen.lines.front();
    }
    ASSERT_NE(seen.port, 0) << ::testing::PrintToString(seen.lines);
    const std::string said = ::testing::PrintToString(seen.lines);
    EXPECT_NE(said.find("lanternfig-private-network: /usr/bin/python3 runs on the machine's network"),
              std::string::npos) << said;
    EXPECT_NE(said.find("network machine: unshare(CLONE_NEWNET): Operation not permitted"), std::string::npos)
        << said;
    EXPECT_TRUE(has(seen, "machine yes")) << said;
    EXPECT_TRUE(reaches({asio::ip::make_address("127.0.0.1"), seen.port}));
    child.closeInput();
    EXPECT_EQ(child.wait(), 0);
}

ino_t networkOf(const std::string& process) {
    struct stat about {};
    return ::stat(("/proc/" + process + "/ns/net").c_str(), &about) == 0 ? about.st_ino : 0;
}

// This suite is among those ctest starts on a private network
// (private_network_suites in this folder's CMakeLists.txt).
TEST(PrivateNetworkRun, CtestStartsTheListedSuitesOnANetworkOfTheirOwn) {
    const char* network = std::getenv("LANTERNFIG_TEST_NETWORK");
    ASSERT_NE(network, nullptr) << "started without lanternfig-private-network, which ctest puts before this suite";
    if (std::string(network) != "private") GTEST_SKIP() << "this machine gives this user no network namespace: " << network;
    EXPECT_NE(networkOf("self"), networkOf(std::to_string(::getppid())));
}

}  // namespace
}  // namespace lanternfig
