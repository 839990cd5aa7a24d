// Enriching 14 servers that accept connections and never answer: three
// batches of at most 6 probes, each ended by the 1.5 s idle time-out.
// Target: at most 5.5 s.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "Identification/ServerEnricher.h"
#include "Identification/URLSessionProber.h"
#include "Processes/ProcessInspector.h"
#include "testing/ChildProcess.h"

using namespace lanternfig;

int main() {
    // Listening without ever accepting: the kernel completes each connection and nobody speaks.
    auto listener = testing::ListenerProcess::start({"--listen", "127.0.0.1", "--count", "14"});
    const auto process = ProcessInspector::identity(listener.pid());
    if (!process || listener.ports.size() != 14) return 2;
    std::vector<Server> servers;
    for (std::uint16_t port : listener.ports) {
        servers.emplace_back(Endpoint{port, Scheme::tcp, Exposure::loopback, {"127.0.0.1"}}, *process, std::nullopt,
                             std::nullopt, std::nullopt, ServerState::discovered, Timestamp{}, Timestamp{});
    }

    ServerEnricher enricher(std::make_shared<URLSessionProber>(), RuleSet::builtin());
    const auto start = std::chrono::steady_clock::now();
    const auto enriched = enricher.enrich(servers, Timestamp::now());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int tcp = 0;
    for (const auto& server : enriched) tcp += server.endpoint.scheme == Scheme::tcp;
    std::printf("enrich 14 silent servers: %.2f s (target <= 5.5 s) [%d of 14 found not HTTP]\n", seconds, tcp);
    return seconds <= 5.5 && tcp == 14 ? 0 : 1;
}
