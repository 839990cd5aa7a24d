#include "SignalWatcher.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace lanternfig {

namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

enum class Ready { fd, woken, timedOut };

// Which of `wake` and `fd` (none when -1) became readable first, or neither
// within `timeoutMilliseconds` (-1: no limit).
Ready waitFor(int fd, int wake, int timeoutMilliseconds) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {fd, POLLIN, 0}};  // poll skips a negative fd
    for (;;) {
        int n = ::poll(fds, 2, timeoutMilliseconds);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Ready::timedOut;
        return fds[0].revents != 0 ? Ready::woken : Ready::fd;
    }
}

}  // namespace

void SignalWatcher::blockTerminationSignals() {
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWatcher::unblockTerminationSignals() {
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    sigset_t set = terminationSignals();
    fd_.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!fd_ || !wake_) {
        fd_.reset();
        return;
    }
    thread_ = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

void SignalWatcher::endProcessWithin(std::chrono::milliseconds patience) {
    patienceMilliseconds_ = patience.count();
}

void SignalWatcher::watch() {
    for (;;) {
        if (waitFor(fd_.get(), wake_.get(), -1) != Ready::fd) return;
        signalfd_siginfo info{};
        ssize_t n = ::read(fd_.get(), &info, sizeof info);
        if (n != static_cast<ssize_t>(sizeof info)) continue;
        const int signal = static_cast<int>(info.ssi_signo);
        // Handed to the watcher's own thread as an event, so a signal that
        // comes before anyone listens waits for the event loop.
        QMetaObject::invokeMethod(this, [this, signal] { emit terminationRequested(signal); }, Qt::QueuedConnection);
        const long long patience = patienceMilliseconds_;
        if (patience < 0) continue;
        // The normal end takes the process away meanwhile; only a GUI thread
        // held up elsewhere leaves it running.
        if (waitFor(-1, wake_.get(), static_cast<int>(patience)) == Ready::woken) return;
        std::_Exit(0);
    }
}

}  // namespace lanternfig
