/*
 * Tests enrichment with a fake prober that answers by port and records its calls, so what was
 * probed, when and in which order can be checked without sockets. Servers go in with a process and
 * perhaps an older page, and come out completed from the probe's outcome, the cache or the process
 * alone. The cache lives in the enricher, so tests that call it repeatedly depend on the order of
 * the calls and on the times they pass in. The concurrency tests hold probes back and release them
 * by port, with enrich running on another thread because it blocks meanwhile.
 */
#include "Identification/ServerEnricher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>

#include "testing/FakeProber.h"
#include "testing/Servers.h"

namespace lanternfig {
namespace {

using testing::FakeProber;
using Ports = std::vector<std::uint16_t>;

// The process number is derived from the port, 9443 for port 8443, so servers on different ports
// have different processes.
Server makeServer(std::uint16_t port, std::string name, std::vector<std::string> addresses = {"127.0.0.1"},
                  bool restricted = false) {
    ProcessIdentity process = testing::makeProcess(1000 + port, std::move(name), std::nullopt);
    process.restricted = restricted;
    return testing::makeServer(testing::makeEndpoint(port, Scheme::tcp, std::move(addresses)), process);
}

ProbeOutcome http(Scheme scheme, std::map<std::string, std::string> headers, std::string body) {
    return ProbeOutcome::http(ProbeResult(scheme, "127.0.0.1", 200, std::move(headers), std::move(body), 0.01));
}

std::optional<std::string> text(const std::optional<Url>& url) {
    return url ? std::optional(url->text()) : std::nullopt;
}

// The outcomes differ in what they overwrite. An HTTP answer replaces scheme, homepage and title,
// even with no title. A non-HTTP answer changes only the scheme to tcp, and an unreachable port
// changes none of the three. The provider is still worked out in each case, from the process or
// the port if need be.
TEST(ServerEnricher, CompletesEveryServerFromItsOutcome) {
    struct Case {
        std::string name;
        Server server;
        std::optional<ProbeOutcome> outcome;  // what the port answers; nothing = never probed
        std::vector<std::string> hosts;       // what the probe must be given
        Scheme scheme;
        std::optional<std::string> homepage;
        std::optional<std::string> pageTitle;
        std::optional<std::string> provider;
    };
    // Gives a server the page of an earlier scan, so that a case can tell a value that was kept
    // from one that was never set.
    auto withPage = [](Server server, Scheme scheme, std::string homepage, std::string title) {
        server.endpoint.scheme = scheme;
        server.homepage = Url::parse(homepage);
        server.pageTitle = std::move(title);
        return server;
    };
    const std::vector<Case> cases = {
        {"an HTTPS answer sets scheme, homepage and title", makeServer(8443, "app", {"127.0.0.1", "::1"}),
         http(Scheme::https, {{"server", "gunicorn/21"}}, "<title>Secure</title>"), {"127.0.0.1"}, Scheme::https,
         "https://localhost:8443", "Secure", "Gunicorn"},
        {"an answer without a title clears the old one",
         withPage(makeServer(8001, "app", {"::1"}), Scheme::http, "http://[::1]:8001", "Old"),
         http(Scheme::http, {}, "{}"), {"::1"}, Scheme::http, "http://[::1]:8001", std::nullopt, std::nullopt},
        {"no HTTP: tcp, the rest as it came, identified by process",
         withPage(makeServer(7000, "redis-server"), Scheme::http, "http://localhost:7000", "Old"),
         ProbeOutcome::notHTTP(), {"127.0.0.1"}, Scheme::tcp, "http://localhost:7000", "Old", "Redis"},
        {"unreachable changes nothing",
         withPage(makeServer(7001, "node"), Scheme::https, "https://localhost:7001", "Kept"),
         ProbeOutcome::unreachable(), {"127.0.0.1"}, Scheme::https, "https://localhost:7001", "Kept", "Node.js"},
        {"a restricted process is never probed", makeServer(3000, "node", {"127.0.0.1"}, true), std::nullopt, {},
         Scheme::tcp, std::nullopt, std::nullopt, "Node.js"},
        {"a database port is never probed", makeServer(5432, "mystery"), std::nullopt, {}, Scheme::tcp,
         std::nullopt, std::nullopt, "PostgreSQL"},
    };

    std::map<std::uint16_t, ProbeOutcome> outcomes;
    std::vector<Server> servers;
    for (const auto& c : cases) {
        // Ports must differ between cases: emplace keeps the first entry for a key, and the calls
        // are looked up by port below.
        if (c.outcome) outcomes.emplace(c.server.endpoint.port, *c.outcome);
        servers.push_back(c.server);
    }
    auto prober = std::make_shared<FakeProber>(outcomes);
    ServerEnricher enricher(prober, RuleSet::builtin(), 30, 6);
    const std::vector<Server> enriched = enricher.enrich(servers, Timestamp::fromSeconds(1000));

    ASSERT_EQ(enriched.size(), cases.size());
    const auto calls = prober->calls();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Server& server = enriched[i];
        EXPECT_EQ(server.id, c.server.id);  // input order kept
        EXPECT_EQ(server.endpoint.scheme, c.scheme);
        EXPECT_EQ(text(server.homepage), c.homepage);
        EXPECT_EQ(server.pageTitle, c.pageTitle);
        EXPECT_EQ(server.provider ? std::optional(server.provider->name) : std::nullopt, c.provider);
        EXPECT_EQ(server.process, c.server.process);
        EXPECT_EQ(server.endpoint.boundAddresses, c.server.endpoint.boundAddresses);
        // Up to six probes run at once, so the order of the calls is not fixed and each is found
        // by its port.
        auto call = std::find_if(calls.begin(), calls.end(),
                                 [&](const auto& call) { return call.port == c.server.endpoint.port; });
        if (c.outcome) {
            ASSERT_NE(call, calls.end());
            EXPECT_EQ(call->hosts, c.hosts);
        } else {
            EXPECT_EQ(call, calls.end());
        }
    }
}

// One cache over a sequence of calls: re-validation at exactly the age,
// forgetting departed servers, and a clock set back.
// One probe at a time: the server its process names as a web server goes
// first, whatever the scan's order; the result keeps the scan's order.
TEST(ServerEnricher, AWebServerByItsProcessIsProbedBeforeStrangers) {
    std::vector<Server> servers{makeServer(40001, "debugger"), makeServer(40002, "proxy")};
    Server python = makeServer(8123, "python3");
    // The command line marks this process as a web server; the other two have names that say
    // nothing of the kind.
    python.process.commandLine = std::vector<std::string>{"python3", "-m", "http.server", "8123"};
    servers.push_back(python);
    auto prober = std::make_shared<FakeProber>();
    // With a single slot, the recorded order of calls is exactly the order in which the enricher
    // chose the servers.
    ServerEnricher enricher(prober, RuleSet::builtin(), 30, 1);
    const auto result = enricher.enrich(servers, Timestamp{});

    Ports probed;
    for (const auto& call : prober->calls()) probed.push_back(call.port);
    // The web server moves from last to first, while the two strangers keep their order between
    // them.
    EXPECT_EQ(probed, (Ports{8123, 40001, 40002}));
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[2].id, python.id);
}

// The steps share one enricher, so each depends on those before it. An entry is fresh while its
// age is below 30: at 29.9 nothing is probed, at 30 both are. At 60, a is 30 old and is probed,
// while b, probed at 32, is 28 old and is not. At 62, a is only 2 old but is probed, since the
// empty list at 61 dropped it.
TEST(ServerEnricher, CacheAgeAndDeparture) {
    const Server a = makeServer(8080, "app");
    const Server b = makeServer(8081, "app");
    auto prober = std::make_shared<FakeProber>(
        std::map<std::uint16_t, ProbeOutcome>{{8080, http(Scheme::http, {}, "<title>A</title>")}});
    ServerEnricher enricher(prober, RuleSet::builtin(), 30, 6);

    struct Step {
        double now;
        std::vector<Server> servers;
        Ports probed;
    } steps[] = {
        {0, {a, b}, {8080, 8081}},
        {29.9, {a, b}, {}},
        {30, {a, b}, {8080, 8081}},
        {30, {a, b}, {}},          // the same call again probes nothing
        {31, {a}, {}},             // b is forgotten...
        {32, {a, b}, {8081}},      // ...so it is probed at once when it is back
        {10, {a, b}, {}},          // clock set back: entries stay fresh until their time plus the age
        {60, {a, b}, {8080}},      // a was probed at 30, b at 32
        {61, {}, {}},              // an empty list empties the cache
        {62, {a}, {8080}},
    };
    std::vector<Server> previous;
    for (const auto& step : steps) {
        SCOPED_TRACE("now " + std::to_string(step.now));
        auto result = enricher.enrich(step.servers, Timestamp::fromSeconds(step.now));
        // Taking the ports also clears them, so each step sees only its own probes.
        Ports probed = prober->takeProbedPorts();
        // Two probes may start in either order, so the ports are sorted before they are compared.
        std::sort(probed.begin(), probed.end());
        EXPECT_EQ(probed, step.probed);
        ASSERT_EQ(result.size(), step.servers.size());
        // Where a step has servers, a is the first of them, so index 0 can be checked the same way
        // throughout.
        if (!result.empty()) {
            EXPECT_EQ(result[0].pageTitle, "A");
            EXPECT_EQ(result[0].endpoint.scheme, Scheme::http);
        }
        // With no probe and the same number of servers, the whole result must equal the previous
        // one, which shows that cached answers lose nothing. The size test skips the steps where b
        // leaves or the list is empty.
        if (step.probed.empty() && result.size() == previous.size()) {
            EXPECT_EQ(result, previous);
        }
        previous = result;
    }
}

// The exception must not leave enrich. The server keeps its tcp scheme, as with an unreachable
// port, and is still identified by its process name.
TEST(ServerEnricher, AProberThatThrowsReachedNothing) {
    struct Throwing final : HTTPProbing {
        ProbeOutcome probe(std::uint16_t, const std::vector<std::string>&) const override {
            throw std::runtime_error("broken");
        }
    };
    ServerEnricher enricher(std::make_shared<Throwing>(), RuleSet::builtin(), 30, 6);
    const auto result = enricher.enrich({makeServer(9000, "node")}, Timestamp::fromSeconds(1));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].endpoint.scheme, Scheme::tcp);
    EXPECT_EQ(result[0].provider->name, "Node.js");
}

// A deadline bounds the wait, not the probes: a server whose probe has not
// finished passes through as if never probed, its probe goes on, is never
// started twice, and its answer serves the next call.
TEST(ServerEnricherConcurrency, ADeadlinePassesSlowServersThroughAndTheirAnswersComeNextTime) {
    using namespace std::chrono_literals;
    const std::vector<Server> servers = {makeServer(9201, "app"), makeServer(9202, "app"), makeServer(9203, "app")};
    // The final true makes the fake hold each probe until its port is released. Ports 9201 and
    // 9202 are released before the first call, so only 9203 stays held.
    auto prober = std::make_shared<FakeProber>(
        std::map<std::uint16_t, ProbeOutcome>{{9201, http(Scheme::http, {}, "<title>Quick</title>")},
                                              {9202, ProbeOutcome::notHTTP()},
                                              {9203, http(Scheme::http, {}, "<title>Late</title>")}},
        true);
    prober->release(9201);
    prober->release(9202);
    ServerEnricher enricher(prober, RuleSet::builtin(), 30, 6);
    // Runs enrich on another thread so that an overrun of the deadline can be reported after 20 s.
    // The lambda captures by reference, which holds because get returns before the arguments go
    // out of scope.
    auto enrichWithin = [&](double now, std::chrono::milliseconds deadline) {
        auto call = std::async(std::launch::async,
                               [&] { return enricher.enrich(servers, Timestamp::fromSeconds(now), deadline); });
        EXPECT_EQ(call.wait_for(20s), std::future_status::ready) << "the deadline did not end the wait";
        return call.get();
    };

    // At 101 the two finished answers are 1 s old and come from the cache, while the held probe
    // from the first round is still running. The count of calls therefore stays at 3 in both
    // rounds.
    for (double now : {100.0, 101.0}) {
        SCOPED_TRACE(now);
        // The held probe never ends before the deadline, so the deadline only
        // has to outlast the released probes, however loaded the machine.
        const Enrichment early = enrichWithin(now, 1500ms);
        EXPECT_EQ(early.unfinished, 1u);
        ASSERT_EQ(early.servers.size(), 3u);
        EXPECT_EQ(early.servers[0].pageTitle, "Quick");
        EXPECT_EQ(early.servers[1].endpoint.scheme, Scheme::tcp);
        EXPECT_EQ(early.servers[2].endpoint.scheme, Scheme::tcp) << "as it came: unprobed";
        EXPECT_FALSE(early.servers[2].pageTitle);
        EXPECT_FALSE(early.servers[2].homepage);
        EXPECT_EQ(prober->calls().size(), 3u) << "a probe on its way is not started again";
    }

    // Only now can the held probe end. The next call has a long deadline because the answer may
    // still be on its way when it begins.
    prober->release(9203);
    const Enrichment later = enrichWithin(102, 10000ms);
    EXPECT_EQ(later.unfinished, 0u);
    EXPECT_EQ(later.servers[2].endpoint.scheme, Scheme::http);
    EXPECT_EQ(later.servers[2].pageTitle, "Late");
    EXPECT_EQ(prober->calls().size(), 3u) << "the answer of the background probe, not a new one";
}

// A sliding window: the probe after the first `maxConcurrent` starts as soon
// as any one probe has finished, never more than `maxConcurrent` run at once,
// and the result keeps the input order however the probes finish.
TEST(ServerEnricherConcurrency, AFinishedProbesSlotGoesToTheNextServerAtOnce) {
    struct Case {
        int maxConcurrent;
        int servers;
    } cases[] = {
        {6, 14},
        {0, 3},  // 0 counts as 1: strictly one after another
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("at most " + std::to_string(c.maxConcurrent));
        // Mirrors the rule that a limit of 0 counts as 1, so the sums below hold for both cases.
        const int window = std::max(c.maxConcurrent, 1);
        std::vector<Server> servers;
        std::map<std::uint16_t, ProbeOutcome> outcomes;
        for (int i = 0; i < c.servers; ++i) {
            const auto port = static_cast<std::uint16_t>(9100 + i);
            servers.push_back(makeServer(port, "app"));
            // Even offsets answer with their port as title, odd ones are not HTTP, so an answer
            // given to the wrong server would show in the result.
            outcomes.emplace(port, i % 2 ? ProbeOutcome::notHTTP()
                                         : http(Scheme::http, {}, "<title>" + std::to_string(port) + "</title>"));
        }
        auto prober = std::make_shared<FakeProber>(outcomes, true);
        ServerEnricher enricher(prober, RuleSet::builtin(), 30, c.maxConcurrent);
        // enrich returns only when its probes are done, and they wait for releases made by this
        // thread, so it has to run on another.
        auto pending = std::async(std::launch::async, [&] { return enricher.enrich(servers, Timestamp{}); });

        // Finish the probes one by one, the most recently started first, and
        // see the next one start after each.
        ASSERT_TRUE(prober->waitForCalls(static_cast<std::size_t>(std::min(window, c.servers))));
        std::set<std::uint16_t> released;
        for (int finished = 0; finished < c.servers; ++finished) {
            const auto calls = prober->calls();
            // Searching backwards finds the latest started probe that is still held. Releasing
            // that one makes the first server finish last, which puts finishing order at odds with
            // input order.
            auto newest = std::find_if(calls.rbegin(), calls.rend(),
                                       [&](const auto& call) { return !released.contains(call.port); });
            ASSERT_NE(newest, calls.rend());
            released.insert(newest->port);
            prober->release(newest->port);
            ASSERT_TRUE(prober->waitForFinished(finished + 1));
            // Waiting for the next start before releasing another probe keeps the counts exact.
            // With 14 servers and a window of 6, the first finish must bring call 7 and the eighth
            // call 14; after that no server is left to start.
            if (finished + window < c.servers) {
                ASSERT_TRUE(prober->waitForCalls(static_cast<std::size_t>(finished + window + 1)));
            }
        }
        const std::vector<Server> result = pending.get();

        const auto calls = prober->calls();
        ASSERT_EQ(calls.size(), servers.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_LE(calls[i].inFlight, window) << "probe " << i;
            // Probe i needs i - window + 1 finished probes before it. With a window of 6, probe 6
            // starts after 1 and probe 13 after 8; probe 3 gives -2, raised to 0, as it starts at
            // once. A higher recorded count would mean that a free slot was left idle.
            const int slotFreedBy = static_cast<int>(i) - window + 1;
            EXPECT_EQ(calls[i].finishedBefore, std::max(slotFreedBy, 0)) << "probe " << i;
        }
        ASSERT_EQ(result.size(), servers.size());
        for (int i = 0; i < c.servers; ++i) {
            // Results are matched by position, which holds only if enrich puts answers back in
            // input order.
            EXPECT_EQ(result[i].id, servers[i].id);
            EXPECT_EQ(result[i].endpoint.scheme, i % 2 ? Scheme::tcp : Scheme::http) << i;
            if (i % 2 == 0) {
                EXPECT_EQ(result[i].pageTitle, std::to_string(9100 + i));
            }
        }
    }
}

}  // namespace
}  // namespace lanternfig
