// What the tray application costs while it sits in the tray: with 20
// listeners in 20 processes, the running `lanternfig-app` (offscreen, no
// window open, the default 3 s interval) over 60 s, against `ss -Hltnp` run
// every 3 s over the same 60 s, which reads the same kernel table.
//   CPU of lanternfig-app                      target at most 0.1 % of one core
//   resident memory of lanternfig-app          target at most 80 MiB (peak)
//
// Run: make bench   (or build/bin/bench-app-idle [SECONDS])
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

using namespace lanternfig;
using namespace lanternfig::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int listenerCount = 20;
constexpr double pollSeconds = 3;
constexpr double cpuTargetPercent = 0.1;
constexpr double memoryTargetMiB = 80;
// The first pass probes every listener once; the idle cost starts after it.
constexpr auto warmUp = std::chrono::seconds(8);

// utime + stime of a process, in seconds.
double cpuSecondsOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) fields >> field;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A "kB" line of /proc/PID/status, in MiB.
double statusMiB(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
    }
    return -1;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment, bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> env;
    for (auto& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "posix_spawn %s: %d\n", argv[0].c_str(), rc);
        std::exit(1);
    }
    return pid;
}

double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench-app-idle [SECONDS]\n");
        return 2;
    }

    std::vector<ListenerProcess> listeners;
    for (int i = 0; i < listenerCount; ++i) listeners.push_back(ListenerProcess::start({}));

    // Its own folders, no display and no session bus: it can neither touch
    // the user's settings nor meet a Lanternfig the user runs.
    TemporaryFolder home;
    std::string runtime = home.folder("runtime");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    pid_t app = spawn({binDir() + "/lanternfig-app"},
                      {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + home.folder("config"),
                       "XDG_DATA_HOME=" + home.folder("data"), "XDG_RUNTIME_DIR=" + runtime,
                       "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.path().string() + "/no-bus"},
                      false);
    std::this_thread::sleep_for(warmUp);

    // The same window for both: the application idles while `ss` runs every 3 s.
    const double appStart = cpuSecondsOf(app);
    const double ssStart = childrenCpuSeconds();
    double peakMiB = 0;
    int ssRuns = 0;
    auto begin = Clock::now();
    auto end = begin + std::chrono::seconds(seconds);
    for (auto next = begin; next < end; next += std::chrono::milliseconds(static_cast<int>(pollSeconds * 1000))) {
        std::this_thread::sleep_until(next);
        pid_t ss = spawn({"/usr/bin/ss", "-Hltnp"}, {}, true);
        int status = 0;
        ::waitpid(ss, &status, 0);
        ++ssRuns;
        peakMiB = std::max(peakMiB, statusMiB(app, "VmRSS"));
    }
    std::this_thread::sleep_until(end);
    const double appCpu = cpuSecondsOf(app) - appStart;
    const double ssCpu = childrenCpuSeconds() - ssStart;
    const double highWaterMiB = statusMiB(app, "VmHWM");

    ::kill(app, SIGTERM);
    int status = 0;
    ::waitpid(app, &status, 0);

    const double appPercent = 100.0 * appCpu / seconds;
    const double ssPercent = 100.0 * ssCpu / seconds;
    std::printf("%d listeners in %d processes, %d s, poll every %.0f s\n", listenerCount, listenerCount, seconds,
                pollSeconds);
    std::printf("lanternfig-app CPU        %8.3f %% of one core (%.0f ms)   target <= %.1f %%  %s\n", appPercent,
                appCpu * 1000, cpuTargetPercent, appPercent <= cpuTargetPercent ? "ok" : "MISSED");
    std::printf("ss -Hltnp every 3 s CPU   %8.3f %% of one core (%.0f ms, %d runs)\n", ssPercent, ssCpu * 1000,
                ssRuns);
    std::printf("lanternfig-app resident   %8.1f MiB sampled peak, %.1f MiB high-water mark   target <= %.0f MiB  %s\n",
                peakMiB, highWaterMiB, memoryTargetMiB, highWaterMiB <= memoryTargetMiB ? "ok" : "MISSED");
    std::printf("lanternfig-app exit      %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "clean" : "NOT CLEAN");
    return 0;
}
