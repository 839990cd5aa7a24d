#pragma once

// What the benchmarks read of a running process, and the children they own.
#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/ChildProcess.h"

namespace lanternfig::bench {

// utime + stime of a process, in seconds; -1 when it cannot be read.
double cpuSecondsOf(pid_t pid);
// A "kB" line of /proc/PID/status (VmRSS, VmHWM), in MiB; -1 when absent.
double statusMiB(pid_t pid, const std::string& key);
// The descriptors a process holds open now; -1 when they cannot be read.
int descriptorsOf(pid_t pid);

// A child that runs until this object goes: then it gets SIGTERM and is reaped.
class OwnedChild {
public:
    explicit OwnedChild(testing::ChildProcess process) : process_(std::move(process)) {}
    OwnedChild(OwnedChild&&) = default;
    ~OwnedChild();

    testing::ChildProcess& process() { return process_; }
    pid_t pid() const { return process_.pid(); }
    // SIGTERM, then waits; the exit status (128 + signal when a signal ended it).
    int stop();

private:
    testing::ChildProcess process_;
};

// Starts `argv` with extra environment entries, its standard output and
// error appended to `logPath` (so a chatty child never blocks on a pipe).
pid_t spawnLogged(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
                  const std::string& logPath);

}  // namespace lanternfig::bench
