/*
 * Checks the texts shown and spoken for one server row: title, subtitle, confidence badge,
 * accessibility description, exposure note and address line. Most cases start from the same
 * server, a process called node with pid 42 on port 808, and change a few fields, so the expected
 * texts differ by just those changes. The project name comes from real folders on disk, which is
 * why a temporary folder is set up first.
 */
#include "Monitoring/ServerLabels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "testing/Servers.h"
#include "testing/TemporaryFolder.h"

namespace lanternfig {
namespace {

using testing::makeProvider;

TEST(ServerLabels, RowTexts) {
    testing::TemporaryFolder temp;
    // The .git folder sits in shop while the process works in shop/web, so the expected project
    // name is shop, not web.
    std::filesystem::create_directories(temp.path() / "shop" / ".git");
    const std::string shop = temp.folder("shop/web");

    // Builds a fresh server for each case and lets the callback alter it, so no change leaks into
    // the next case.
    auto node = [&](std::function<void(Server&)> change) {
        Server server = testing::makeServer(808, 42, "node");
        change(server);
        return server;
    };
    auto inShop = [&](Server& s) { s.process.workingDirectory = shop; };

    struct Case {
        const char* what;
        Server server;
        std::string title;
        std::string subtitle;
        std::optional<std::string> badge;
        std::string spoken;
    } cases[] = {
        {"no provider, no project", node([](Server&) {}), "node", "pid 42", std::nullopt,
         "node, port 808, process node, pid 42"},
        {"no provider, project", node(inShop), "node", "shop \u00B7 pid 42", std::nullopt,
         "node, port 808, project shop, process node, pid 42"},
        {"runtime not in the name", node([&](Server& s) {
             // With a runtime given, the subtitle shows Node.js instead of the process name; the
             // spoken text still says process node.
             inShop(s);
             s.provider = makeProvider("Vite", Confidence::known, std::nullopt, "Node.js");
         }),
         "Vite", "shop \u00B7 Node.js \u00B7 pid 42", std::nullopt, "Vite, port 808, project shop, process node, pid 42"},
        {"runtime in the name, process in the name", node([](Server& s) {
             // Here the runtime and the process name both already appear in the title when letter
             // case is ignored, so the subtitle keeps just the pid.
             s.provider = makeProvider("Node.js", Confidence::known, std::nullopt, "node");
         }),
         "Node.js", "pid 42", std::nullopt, "Node.js, port 808, process node, pid 42"},
        {"no runtime, unrelated process", node([](Server& s) {
             s.process.name = "ruby";
             s.provider = makeProvider("Rails");
         }),
         "Rails", "ruby \u00B7 pid 42", std::nullopt, "Rails, port 808, process ruby, pid 42"},
        {"provider name inside the process name", node([](Server& s) {
             // The match also works the other way round: the title next lies inside Next-Server,
             // so the subtitle leaves the process name out.
             s.process.name = "Next-Server";
             s.provider = makeProvider("next", Confidence::strong);
         }),
         "next", "pid 42", "inferred", "next, port 808, inferred, process Next-Server, pid 42"},
        {"weak with a half score", node([](Server& s) { s.provider = makeProvider("Vite", Confidence::weak, 0.125); }),
         "Vite", "node \u00B7 pid 42", "inferred 13%", "Vite, port 808, inferred 13%, process node, pid 42"},
        {"known with a score", node([](Server& s) { s.provider = makeProvider("Vite", Confidence::known, 0.4); }),
         "Vite", "node \u00B7 pid 42", std::nullopt, "Vite, port 808, process node, pid 42"},
        {"unknown without score", node([](Server& s) { s.provider = makeProvider("Vite", Confidence::unknown); }),
         "Vite", "node \u00B7 pid 42", "guess", "Vite, port 808, guess, process node, pid 42"},
        {"weak without score", node([](Server& s) { s.provider = makeProvider("Vite", Confidence::weak); }), "Vite",
         "node \u00B7 pid 42", "guess", "Vite, port 808, guess, process node, pid 42"},
        {"a score that is no number reads as none",
         node([](Server& s) { s.provider = makeProvider("Vite", Confidence::strong, std::nan("")); }), "Vite",
         "node \u00B7 pid 42", "inferred", "Vite, port 808, inferred, process node, pid 42"},
        // A holder we could not see has pid 0 and the stand-in name "pid 0":
        // neither may read as the name or pid of a process.
        {"unseen holder, no provider", node([](Server& s) {
             // Without a provider the title would normally be the process name, so a fixed phrase
             // takes its place, and the spoken text has no process part.
             s.process.pid = 0;
             s.process.name = "pid 0";
         }),
         "Another user's process or the system's", "pid unknown", std::nullopt,
         "Another user's process or the system's, port 808, pid unknown"},
        {"unseen holder, provider and project", node([&](Server& s) {
             inShop(s);
             s.process.pid = 0;
             s.process.name = "pid 0";
             s.provider = makeProvider("Python http.server");
         }),
         "Python http.server", "shop \u00B7 pid unknown", std::nullopt,
         "Python http.server, port 808, project shop, pid unknown"},
        {"everything", node([&](Server& s) {
             // Sets every optional part at once to fix their order in the spoken text: badge, page
             // title, project, process, pid, exposure.
             inShop(s);
             s.provider = makeProvider("Vite", Confidence::weak, 0.5);
             s.pageTitle = "Home";
             s.endpoint.exposure = Exposure::network;
         }),
         "Vite", "shop \u00B7 node \u00B7 pid 42", "inferred 50%",
         "Vite, port 808, inferred 50%, page titled Home, project shop, process node, pid 42, Reachable from other "
         "devices on your network"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerLabels::title(c.server), c.title) << c.what;
        EXPECT_EQ(ServerLabels::subtitle(c.server), c.subtitle) << c.what;
        // A known provider gets no badge, even with a score of 0.4. Strong without a usable score
        // reads "inferred", whereas weak or unknown without one reads "guess". A weak score is
        // added as a whole percentage with halves rounded up: 0.125 is 12.5 percent and shows as
        // 13%.
        EXPECT_EQ(ServerLabels::confidenceBadge(c.server), c.badge) << c.what;
        EXPECT_EQ(ServerLabels::accessibilityDescription(c.server), c.spoken) << c.what;
    }
}

TEST(ServerLabels, ExposureAndAddress) {
    Server server = testing::makeServer(5173, 1);
    // Both loopback addresses together read as localhost, and the http scheme is written out.
    server.endpoint.boundAddresses = {"127.0.0.1", "::1"};
    EXPECT_EQ(ServerLabels::exposureNote(server), std::nullopt);
    EXPECT_EQ(ServerLabels::addressLine(server), "http://localhost:5173");

    server.endpoint.exposure = Exposure::network;
    // A tcp endpoint has no URL to open, so the line is the bare bound address and port.
    server.endpoint.scheme = Scheme::tcp;
    server.endpoint.boundAddresses = {"192.168.1.20"};
    EXPECT_EQ(ServerLabels::exposureNote(server), "Reachable from other devices on your network");
    EXPECT_EQ(ServerLabels::addressLine(server), "192.168.1.20:5173");
    EXPECT_EQ(ServerLabels::projectName(server), std::nullopt);
}

}  // namespace
}  // namespace lanternfig
