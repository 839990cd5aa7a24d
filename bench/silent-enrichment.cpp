// Enriching 14 servers that accept connections and never answer: three
// batches of at most 6 probes, each ended by the 1.5 s idle time-out.
// Target: at most 5.5 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "Discovery/ServerEnricher.h"
#include "Discovery/URLSessionProber.h"

using namespace lanternfig;

int main() {
    std::vector<int> listeners;
    std::vector<Server> servers;
    for (int i = 0; i < 14; ++i) {
        // Listening without accepting: the kernel completes the connection and nobody speaks.
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) return 2;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        listeners.push_back(fd);
        ProcessIdentity process;
        process.pid = 2000 + i;
        process.name = "silent";
        servers.emplace_back(Endpoint{ntohs(address.sin_port), Scheme::tcp, Exposure::loopback, {"127.0.0.1"}},
                             process, std::nullopt, std::nullopt, std::nullopt, ServerState::discovered, Timestamp{},
                             Timestamp{});
    }

    ServerEnricher enricher(std::make_shared<URLSessionProber>(1.5, 65536), RuleSet::builtin(), 30, 6);
    const auto start = std::chrono::steady_clock::now();
    const auto enriched = enricher.enrich(servers, Timestamp::now());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int tcp = 0;
    for (const auto& server : enriched) tcp += server.endpoint.scheme == Scheme::tcp;
    std::printf("enrich 14 silent servers: %.2f s (target <= 5.5 s) [%d of 14 found not HTTP]\n", seconds, tcp);
    for (int fd : listeners) close(fd);
    return seconds <= 5.5 && tcp == 14 ? 0 : 1;
}
