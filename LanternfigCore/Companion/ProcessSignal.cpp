#include "Companion/ProcessSignal.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

#include "Support/UniqueFd.h"

namespace lanternfig::ProcessSignal {

namespace {

// Debian's C library has no wrappers for these two calls.
int openPidfd(std::int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int signalPidfd(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

std::optional<std::string> identityChange(const ProcessIdentity& expected,
                                          const std::optional<ProcessIdentity>& fresh) {
    if (!fresh) return "The process exited just now.";
    // The start in ticks after boot: a start time of day would differ for one
    // process between a reader from before and one from after a clock step.
    if (expected.startTicks && fresh->startTicks && *expected.startTicks != *fresh->startTicks) {
        return "That pid now belongs to a different process.";
    }
    if (expected.executablePath && fresh->executablePath && *expected.executablePath != *fresh->executablePath) {
        return "That pid now runs a different program.";
    }
    return std::nullopt;
}

SignalAttempt sendToSameProcess(const ProcessIdentity& expected, int signal, const Inspect& inspect) {
    if (expected.pid <= 0) return {EINVAL, std::nullopt};
    UniqueFd pidfd(openPidfd(expected.pid));
    if (!pidfd) return {errno, std::nullopt};
    // The pidfd pins whichever process held the pid when it was opened. The
    // expected process was running before that; if the check below still finds
    // it at the pid, it held the pid all along and the pidfd is its own.
    auto fresh = inspect(expected.pid);
    if (auto change = identityChange(expected, fresh)) {
        // Exiting after the pidfd was opened is the process being gone, as if
        // the signal had found it gone; that is not a replacement.
        if (!fresh && signalPidfd(pidfd.get(), 0) != 0 && errno == ESRCH) return {ESRCH, std::nullopt};
        return {0, change};
    }
    if (signalPidfd(pidfd.get(), signal) != 0) return {errno, std::nullopt};
    return {0, std::nullopt};
}

}  // namespace lanternfig::ProcessSignal
