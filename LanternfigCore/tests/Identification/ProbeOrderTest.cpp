/*
 * Checks the order in which servers are probed: those whose process already points to a web server
 * come first, and the rest follow. Within both groups the scan order is kept. The listeners are
 * built without any probe answer, so process and port are all the rules can go by.
 */
#include "Identification/ProbeOrder.h"

#include <gtest/gtest.h>

#include "testing/Servers.h"

namespace lanternfig {
namespace {

using Order = std::vector<std::size_t>;

// The pid is derived from the port, so listeners on different ports are different processes.
Server listener(std::uint16_t port, std::string name, std::vector<std::string> arguments = {}) {
    ProcessIdentity process = testing::makeProcess(1000 + port, std::move(name), std::nullopt);
    if (!arguments.empty()) process.commandLine = std::move(arguments);
    return testing::makeServer(testing::makeEndpoint(port, Scheme::tcp), process);
}

TEST(ProbeOrder, WebServersByTheirProcessFirstThenTheRestInScanOrder) {
    const Server silent = listener(40001, "debugger");
    const Server python = listener(8123, "python3", {"python3", "-m", "http.server", "8123"});
    const Server database = listener(5433, "postgres");
    const Server runtime = listener(3000, "node");  // a bare runtime names no web server
    const Server nginx = listener(8080, "nginx");
    const Server vite = listener(5173, "node", {"node", "/work/app/node_modules/.bin/vite"});
    struct Case {
        const char* what;
        std::vector<Server> servers;
        // Positions in servers, not ports: with python, nginx and vite at 1, 4 and 5, the result
        // is 1, 4, 5 and then 0, 2, 3.
        Order expected;
    } cases[] = {
        {"nothing", {}, {}},
        {"no web server", {silent, database, runtime}, {0, 1, 2}},
        {"web servers after strangers", {silent, python, database, runtime, nginx, vite}, {1, 4, 5, 0, 2, 3}},
        {"already first", {python, silent}, {0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProbeOrder::of(c.servers, RuleSet::builtin()), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace lanternfig
