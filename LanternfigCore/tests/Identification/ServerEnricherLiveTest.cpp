/*
 * Runs enrichment against real processes and sockets. Child servers are started, described as
 * plain tcp servers with their true process identity, and passed through an enricher with a real
 * prober; scheme, title, homepage and provider must then come out right. Further tests check that
 * a listener of the test process itself gets no connection, and that a program quitting with a
 * probe under way ends promptly. Each child must report its port before it can be described, and
 * must still be running while enrich works.
 */
#include "Identification/ServerEnricher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include "Identification/URLSessionProber.h"
#include "Processes/ProcessInspector.h"
#include "testing/ProbeFixtures.h"

namespace lanternfig {
namespace {

using testing::ServerProcess;
using testing::programPath;

const std::string enricherFixtures = LANTERNFIG_FIXTURES_DIR;

// Real development servers, probed and identified together in one batch.
TEST(ServerEnricherLive, IdentifiesRealServers) {
    // Declared before the children, so it is destroyed after them and the TLS server's certificate
    // and key outlast the server.
    testing::SelfSignedCertificate certificate;
    struct Case {
        std::string name;
        std::vector<std::string> argv;
        std::string provider;
        Confidence confidence;
        std::optional<std::string> runtime;
        Scheme scheme;
        std::string pageTitle;
    } cases[] = {
        {"python3 -m http.server",
         {programPath("python3"), "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
          enricherFixtures + "/probe"},
         "Python http.server", Confidence::known, "Python", Scheme::http, "Directory listing for /"},
        {"a Node.js server", {programPath("node"), enricherFixtures + "/probe/node_server.js"}, "Node.js", Confidence::known,
         std::nullopt, Scheme::http, "Node fixture"},
        {"a TLS-only server with a self-signed certificate",
         {programPath("python3"), enricherFixtures + "/probe/tls_server.py", certificate.certificate, certificate.key},
         "Python", Confidence::known, std::nullopt, Scheme::https, "Secure fixture"},
    };

    std::vector<std::unique_ptr<ServerProcess>> children;
    std::vector<Server> servers;
    for (const auto& c : cases) {
        children.push_back(std::make_unique<ServerProcess>(c.argv));
        // The port is known only once the child runs: http.server gets port 0, which lets the
        // system choose a free one. A result of 0 here means no port came, and the test stops.
        const std::uint16_t port = children.back()->waitForPort();
        ASSERT_NE(port, 0) << c.name;
        const auto process = ProcessInspector::identity(children.back()->pid());
        ASSERT_TRUE(process.has_value()) << c.name;
        // Each server starts as tcp with no homepage, title or provider, so whatever is found
        // later was added by enrich.
        servers.emplace_back(Endpoint{port, Scheme::tcp, Exposure::loopback, {"127.0.0.1"}}, *process, std::nullopt,
                             std::nullopt, std::nullopt, ServerState::discovered, Timestamp{}, Timestamp{});
    }

    // The prober gets a time-out of 1.5 s and a body limit of 65536 bytes; the enricher gets a
    // cache age of 30 s and at most 6 probes at once.
    ServerEnricher enricher(std::make_shared<URLSessionProber>(1.5, 65536), RuleSet::builtin(), 30, 6);
    const std::vector<Server> enriched = enricher.enrich(servers, Timestamp::now());
    // Checked before the loop, which pairs result i with case i and relies on enrich keeping the
    // input order.
    ASSERT_EQ(enriched.size(), std::size(cases));
    for (std::size_t i = 0; i < enriched.size(); ++i) {
        const Case& c = cases[i];
        const Server& server = enriched[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.provider.has_value());
        EXPECT_EQ(server.provider->name, c.provider);
        EXPECT_EQ(server.provider->confidence, c.confidence);
        EXPECT_EQ(server.provider->runtime, c.runtime);
        EXPECT_EQ(server.endpoint.scheme, c.scheme);
        EXPECT_EQ(server.pageTitle, c.pageTitle);
        const std::string expectedHomepage =
            std::string(rawValue(c.scheme)) + "://localhost:" + std::to_string(server.endpoint.port);
        ASSERT_TRUE(server.homepage.has_value());
        EXPECT_EQ(server.homepage->text(), expectedHomepage);
    }
}

// Our own listeners (the phone sync port) are never probed: the probe's
// request would land in our own connection log. (The listener counts this
// process's connections only: other programs on the machine probe it too.)
TEST(ServerEnricherLive, OwnListenersAreNotProbed) {
    testing::ScriptedListener own(testing::ScriptedListener::Mode::silent);
    // The server below carries the identity of the test process, which marks the listener as our
    // own.
    const auto self = ProcessInspector::identity(static_cast<std::int32_t>(::getpid()));
    ASSERT_TRUE(self.has_value());
    Server server(Endpoint{own.port(), Scheme::tcp, Exposure::loopback, {"127.0.0.1"}}, *self, std::nullopt,
                  std::nullopt, std::nullopt, ServerState::discovered, Timestamp{}, Timestamp{});

    ServerEnricher enricher(std::make_shared<URLSessionProber>(1.5, 65536), RuleSet::builtin(), 30, 6);
    const std::vector<Server> enriched = enricher.enrich({server}, Timestamp::now());
    ASSERT_EQ(enriched.size(), 1u);
    EXPECT_EQ(enriched[0].endpoint.scheme, Scheme::tcp);
    EXPECT_FALSE(enriched[0].homepage.has_value());
    // This count is the decisive check. A silent listener that was probed would also end up as tcp
    // without a homepage, so the two expectations before it cannot show that no probe was made.
    EXPECT_EQ(own.connections(), 0) << "the probe connected to our own listener";
}

TEST(ServerEnricherLive, QuittingDoesNotWaitForProbes) {
    const auto start = std::chrono::steady_clock::now();
    // A separate program is needed because the subject is process exit. Status 0 shows that it
    // ended normally, and the steady clock keeps changes of the system time out of the
    // measurement.
    const int status = testing::runProgram({std::string(LANTERNFIG_BIN_DIR) + "/lanternfig-enrich-and-quit"});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 0);
    // The probe inside would wait two minutes for an answer.
    EXPECT_LT(took, 60);
}

}  // namespace
}  // namespace lanternfig
