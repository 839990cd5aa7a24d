// 1,000 sequential status round trips to a Companion server over its Unix
// socket, each a fresh connection with the caller check, as the application
// makes them. Prints the median and the 99th percentile. Target: median < 0.5 ms.
// Then the same again while eight admitted callers hold their connections open
// without sending anything. Target: every answer < 100 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Companion/CompanionConnection.h"
#include "Companion/CompanionServer.h"
#include "Companion/CompanionService.h"
#include "Companion/PeerVerifier.h"
#include "Companion/UnixSocket.h"

using namespace lanternfig;

int main() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/lf-bench-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return 1;
    std::string path = folder + "/lanternfig/companion.sock";

    auto service = std::make_shared<CompanionService>("bench", [](const std::string&, bool) {
        return CompanionKillResult{};
    });
    auto verifier = std::make_shared<ExecutableVerifier>(
        std::vector{std::filesystem::read_symlink("/proc/self/exe").string()});
    CompanionServer server(path, verifier, service);
    server.start();
    CompanionConnection connection(path);

    for (int i = 0; i < 50; ++i) connection.status(1.5);  // warm-up
    constexpr int rounds = 1000;
    auto measure = [&] {
        std::vector<double> micros;
        micros.reserve(rounds);
        for (int i = 0; i < rounds; ++i) {
            auto start = std::chrono::steady_clock::now();
            connection.status(1.5);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(micros.begin(), micros.end());
        return micros;
    };
    std::vector<double> quiet = measure();
    // Well within the server's 5 s request time, so none of them is dropped meanwhile.
    std::vector<UniqueFd> silent;
    for (int i = 0; i < 8; ++i) silent.push_back(UnixSocket::connect(path, 1.5));
    std::vector<double> crowded = measure();
    silent.clear();
    server.stop();
    std::filesystem::remove_all(folder);

    double median = quiet[rounds / 2];
    std::printf("companion status round trip, %d sequential: median %.1f us, p99 %.1f us, max %.1f us "
                "(target: median < 500 us) %s\n",
                rounds, median, quiet[rounds * 99 / 100], quiet.back(), median < 500 ? "OK" : "MISSED");
    double slowest = crowded.back();
    std::printf("companion status round trip beside 8 silent callers, %d sequential: median %.1f us, max %.1f us "
                "(target: max < 100000 us) %s\n",
                rounds, crowded[rounds / 2], slowest, slowest < 100'000 ? "OK" : "MISSED");
    return median < 500 && slowest < 100'000 ? 0 : 1;
}
