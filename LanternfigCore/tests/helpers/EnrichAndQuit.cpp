// Starts an enrichment whose probe can only end by its (long) time-out, waits
// until the probe has connected, and returns from main. The process must end
// at once: quitting never waits for a probe.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "Identification/ServerEnricher.h"
#include "Identification/URLSessionProber.h"

using namespace lanternfig;

int main() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 4) != 0) return 2;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    ProcessIdentity process;
    // Any holder but this program, whose own listeners are never probed.
    process.pid = getppid();
    process.name = "silent";
    Server server({ntohs(address.sin_port), Scheme::tcp, Exposure::loopback, {"127.0.0.1"}}, process, std::nullopt,
                  std::nullopt, std::nullopt, ServerState::discovered, Timestamp{}, Timestamp{});

    auto enricher = std::make_shared<ServerEnricher>(std::make_shared<URLSessionProber>(120, 65536),
                                                     RuleSet::builtin(), 30, 6);
    std::thread([enricher, server] { enricher->enrich({server}, Timestamp::now()); }).detach();

    int connection = accept(listener, nullptr, nullptr);  // the probe is now waiting for an answer
    if (connection < 0) return 3;
    std::puts("probing");
    std::fflush(stdout);
    return 0;
}
