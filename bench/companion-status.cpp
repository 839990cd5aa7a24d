// 1,000 sequential status round trips to a Companion server over its Unix
// socket, each a fresh connection with the caller check, as the application
// makes them. Prints the median and the 99th percentile. Target: median < 0.5 ms.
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
    std::vector<double> micros;
    micros.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        connection.status(1.5);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    server.stop();
    std::filesystem::remove_all(folder);

    std::sort(micros.begin(), micros.end());
    double median = micros[rounds / 2];
    double p99 = micros[rounds * 99 / 100];
    std::printf("companion status round trip, %d sequential: median %.1f us, p99 %.1f us, max %.1f us "
                "(target: median < 500 us) %s\n",
                rounds, median, p99, micros.back(), median < 500 ? "OK" : "MISSED");
    return median < 500 ? 0 : 1;
}
