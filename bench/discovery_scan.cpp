// How fast the listening servers are found, against `ss -Hltnp`, which reads
// the same kernel table and walks /proc for the owners too.
//
// Scenario: 1,000 listeners spread over 20 processes, plus 9,000 idle loopback
// connections between them (18,000 more sockets for any /proc walk to read).
//   (a) the whole `lanternfig list --no-probe` process against the whole `ss -Hltnp`
//       process, started alike, output discarded;       target ratio <= 1.0
//   (b) a warm in-process rescan (Discovery::scan) against `ss -Hltnp`;
//                                                        target ratio <= 0.02
// And with 20 listeners in 20 processes: a warm rescan, target median <= 0.25 ms,
// next to the floor measured in the same run: one netlink dump of the
// listening sockets plus one read of each owner's stat record, nothing else
// (no owner re-check, no identity, no grouping);   target rescan/floor <= 1.5.
// A warm rescan re-checks every remembered socket owner and reads each owner's
// stat record, through the stat file it keeps open; identities are kept from
// scan to scan. For reference, a second floor reads those records through
// files kept open too (one pread each, no open and close), so that the ratio
// to it shows what the owner re-check and the rest still cost.
//
// Run: make bench   (or build/bin/bench-discovery_scan [RUNS])
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Discovery/Discovery.h"
#include "SocketTable/SockDiag.h"
#include "testing/ChildProcess.h"

using namespace lanternfig;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Wall time of one whole process, output to /dev/null.
double timeProcess(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", args[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto elapsed = Clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", args[0]);
        std::exit(1);
    }
    return milliseconds(elapsed);
}

double timeScan() {
    const auto start = Clock::now();
    auto servers = Discovery::scan(Timestamp::now());
    const auto elapsed = Clock::now() - start;
    if (servers.empty()) std::exit(1);
    return milliseconds(elapsed);
}

// The least a rescan must do: the kernel's listening sockets, and each
// owner's stat record read once (the start time that proves it is the same
// process).
double timeFloor(const std::vector<std::int32_t>& owners) {
    const auto start = Clock::now();
    const auto sockets = SockDiag::readListening();
    char record[1024];
    std::size_t read = 0;
    for (std::int32_t pid : owners) {
        const std::string path = "/proc/" + std::to_string(pid) + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // gone since (another program's server on a shared machine)
        const ssize_t n = ::read(fd, record, sizeof record);
        ::close(fd);
        if (n > 0) read += static_cast<std::size_t>(n);
    }
    const auto elapsed = Clock::now() - start;
    if (sockets.empty() || read == 0) std::exit(1);
    return milliseconds(elapsed);
}

// The same reads through stat files opened once, as the rescan keeps them.
double timeKeptFloor(const std::vector<int>& statFiles) {
    const auto start = Clock::now();
    const auto sockets = SockDiag::readListening();
    char record[1024];
    std::size_t read = 0;
    for (int fd : statFiles) {
        const ssize_t n = ::pread(fd, record, sizeof record, 0);
        if (n > 0) read += static_cast<std::size_t>(n);
    }
    const auto elapsed = Clock::now() - start;
    if (sockets.empty() || read == 0) std::exit(1);
    return milliseconds(elapsed);
}

std::vector<double> repeat(int runs, const std::function<double()>& measure) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) samples.push_back(measure());
    return samples;
}

std::vector<testing::ListenerProcess> startListeners(int processes, int listenersEach, int connectionsEach) {
    std::vector<testing::ListenerProcess> started;
    for (int i = 0; i < processes; ++i) {
        started.push_back(testing::ListenerProcess::start(
            {"--count", std::to_string(listenersEach), "--connections", std::to_string(connectionsEach)}));
    }
    return started;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    const std::string cli = testing::binDir() + "/lanternfig";
    const std::string ss = "/usr/bin/ss";
    if (access(ss.c_str(), X_OK) != 0) {
        std::puts("ss is not installed; nothing to compare against");
        return 0;
    }

    double smallMedian = 0, floorMedian = 0, keptFloorMedian = 0;
    {
        auto small = startListeners(20, 1, 0);
        // The first scan finds the owners; later ones re-check them.
        std::vector<std::int32_t> owners;
        for (const Server& server : Discovery::scan(Timestamp::now())) {
            if (server.process.pid > 0 &&
                std::find(owners.begin(), owners.end(), server.process.pid) == owners.end()) {
                owners.push_back(server.process.pid);
            }
        }
        std::vector<int> statFiles;
        for (std::int32_t pid : owners) {
            const std::string path = "/proc/" + std::to_string(pid) + "/stat";
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) statFiles.push_back(fd);
        }
        // Interleaved, so all see the same machine.
        std::vector<double> scans, floors, keptFloors;
        for (int i = 0; i < std::max(runs, 101); ++i) {
            scans.push_back(timeScan());
            floors.push_back(timeFloor(owners));
            keptFloors.push_back(timeKeptFloor(statFiles));
        }
        for (int fd : statFiles) ::close(fd);
        smallMedian = median(scans);
        floorMedian = median(floors);
        keptFloorMedian = median(keptFloors);
    }

    auto large = startListeners(20, 50, 450);
    std::vector<double> listTimes, ssTimes;
    for (int i = 0; i < runs; ++i) {  // interleaved, so both see the same machine
        listTimes.push_back(timeProcess({cli, "list", "--no-probe"}));  // the scan, not the probes
        ssTimes.push_back(timeProcess({ss, "-Hltnp"}));
    }
    timeScan();
    const double rescan = median(repeat(runs, timeScan));
    const double list = median(listTimes), ssMedian = median(ssTimes);

    std::printf("1,000 listeners in 20 processes, 9,000 idle loopback connections; medians of %d runs\n", runs);
    std::printf("  lanternfig list --no-probe        %8.2f ms\n", list);
    std::printf("  ss -Hltnp (whole process)         %8.2f ms\n", ssMedian);
    std::printf("  warm in-process rescan            %8.2f ms\n", rescan);
    std::printf("  (a) list / ss     = %.3f   target <= 1.0   %s\n", list / ssMedian, verdict(list <= ssMedian));
    std::printf("  (b) rescan / ss   = %.3f   target <= 0.02  %s\n", rescan / ssMedian,
                verdict(rescan <= 0.02 * ssMedian));
    std::printf("20 listeners in 20 processes: warm rescan median %.3f ms   target <= 0.25 ms   %s\n", smallMedian,
                verdict(smallMedian <= 0.25));
    std::printf("  floor (netlink dump + each owner's stat record) median %.3f ms\n", floorMedian);
    std::printf("  rescan / floor = %.2f   target <= 1.5   %s\n", smallMedian / floorMedian,
                verdict(smallMedian <= 1.5 * floorMedian));
    std::printf("  for reference: floor with the stat files kept open (one pread each) median %.3f ms;"
                " rescan / it = %.2f\n",
                keptFloorMedian, smallMedian / keptFloorMedian);
    return 0;
}
