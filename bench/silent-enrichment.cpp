// Servers that accept connections and never answer:
//   (a) enriching 14 of them without a deadline: at most 6 probes at once, each
//       ended by the 1.5 s idle time-out (three rounds);   target <= 5.5 s
//   (b) the whole `lanternfig list` process with 60 of them listening: the
//       list's 2 s deadline ends the wait (median of 3);  target <= 2.5 s
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Identification/ServerEnricher.h"
#include "Identification/URLSessionProber.h"
#include "Processes/ProcessInspector.h"
#include "testing/ChildProcess.h"

using namespace lanternfig;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Wall time of one whole `lanternfig list`, output discarded; negative when it failed.
double timeList() {
    const std::string cli = testing::binDir() + "/lanternfig";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(cli.c_str()), const_cast<char*>("list"), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = secondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main() {
    bool met = true;
    {
        // Listening without ever accepting: the kernel completes each connection and nobody speaks.
        auto listener = testing::ListenerProcess::start({"--listen", "127.0.0.1", "--count", "14"});
        const auto process = ProcessInspector::identity(listener.pid());
        if (!process || listener.ports.size() != 14) return 2;
        std::vector<Server> servers;
        for (std::uint16_t port : listener.ports) {
            servers.emplace_back(Endpoint{port, Scheme::tcp, Exposure::loopback, {"127.0.0.1"}}, *process,
                                 std::nullopt, std::nullopt, std::nullopt, ServerState::discovered, Timestamp{},
                                 Timestamp{});
        }
        ServerEnricher enricher(std::make_shared<URLSessionProber>(1.5, 65536), RuleSet::builtin(), 30, 6);
        const auto start = Clock::now();
        const auto enriched = enricher.enrich(servers, Timestamp::now());
        const double seconds = secondsSince(start);
        int tcp = 0;
        for (const auto& server : enriched) tcp += server.endpoint.scheme == Scheme::tcp;
        std::printf("(a) enrich 14 silent servers: %.2f s (target <= 5.5 s) [%d of 14 found not HTTP]\n", seconds,
                    tcp);
        met = met && seconds <= 5.5 && tcp == 14;
    }
    {
        auto listener = testing::ListenerProcess::start({"--listen", "127.0.0.1", "--count", "60"});
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i) runs.push_back(timeList());
        std::sort(runs.begin(), runs.end());
        if (runs.front() < 0) {
            std::puts("(b) lanternfig list failed");
            return 1;
        }
        std::printf("(b) lanternfig list with 60 silent listeners: median %.2f s of 3 (%.2f to %.2f) "
                    "(target <= 2.5 s)\n",
                    runs[1], runs.front(), runs.back());
        met = met && runs[1] <= 2.5;
    }
    return met ? 0 : 1;
}
