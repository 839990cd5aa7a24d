#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include "Sync/Host/RemoteStopper.h"

namespace lanternfig::testing {

// Stops real processes by pid as a stop service would: SIGTERM, then waits
// for the process to end (SIGKILL when forced); a process that outlives the
// wait is still running. Waits on the process's pidfd without blocking the
// host's strand.
class ProcessStopper final : public RemoteStopper {
public:
    struct Target {
        pid_t pid;
        std::chrono::seconds patience;  // how long SIGTERM is given
    };
    explicit ProcessStopper(std::map<std::string, Target> targets) : targets_(std::move(targets)) {}

    asio::awaitable<Answer> stop(std::string serverID, bool force) override {
        auto found = targets_.find(serverID);
        if (found == targets_.end()) co_return Answer{RemoteResult::Outcome::stale, "That server is gone."};
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, found->second.pid, 0));
        if (pidfd < 0) co_return Answer{RemoteResult::Outcome::failed, "pidfd_open failed."};
        ::syscall(SYS_pidfd_send_signal, pidfd, force ? SIGKILL : SIGTERM, nullptr, 0);
        asio::steady_timer timer(co_await asio::this_coro::executor);
        bool ended = false;
        const auto limit =
            std::chrono::steady_clock::now() + (force ? std::chrono::seconds(30) : found->second.patience);
        while (!ended && std::chrono::steady_clock::now() < limit) {
            pollfd p{pidfd, POLLIN, 0};
            ended = ::poll(&p, 1, 0) == 1;
            if (ended) break;
            timer.expires_after(std::chrono::milliseconds(10));
            co_await timer.async_wait(asio::use_awaitable);
        }
        ::close(pidfd);
        co_return ended ? Answer{RemoteResult::Outcome::terminated, "Stopped the server."}
                        : Answer{RemoteResult::Outcome::stillRunning, "The server is still running."};
    }

private:
    std::map<std::string, Target> targets_;
};

// Whether something on this machine's 127.0.0.1 takes connections on `port`.
inline bool acceptsConnections(std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::error_code error;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, error);
    return !error;
}

}  // namespace lanternfig::testing
