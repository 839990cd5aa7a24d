#pragma once

// A TCP relay on loopback, on a thread of its own, between the connections
// made to it and a target port: it carries bytes both ways until told to
// stall, then stops reading what the target sends, as a peer does that is
// suspended or lost its link without a word. The target's writes then back
// up in its socket buffers and its own queue.
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lanternfig::testing {

class StallingRelay {
public:
    explicit StallingRelay(std::uint16_t target)
        : target_(target), acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~StallingRelay() {
        io_.stop();
        thread_.join();
    }
    StallingRelay(const StallingRelay&) = delete;
    StallingRelay& operator=(const StallingRelay&) = delete;

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // From now on, nothing more is read from the target.
    void stall() { stalled_ = true; }

    // Whether the target still holds open the relayed connection that
    // carried most toward it (the phone's own: programs on this machine that
    // probe every new port make short ones of their own). A stalled
    // connection the target gave up on would hold nothing back any more.
    bool busiestTargetConnectionOpen() {
        std::lock_guard lock(mutex_);
        std::shared_ptr<Pair> busiest;
        for (const auto& pair : pairs_) {
            if (!busiest || pair->carriedUp > busiest->carriedUp) busiest = pair;
        }
        if (!busiest) return false;
        pollfd state{busiest->target.native_handle(), POLLRDHUP, 0};
        return ::poll(&state, 1, 0) >= 0 && !(state.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

private:
    struct Pair {
        explicit Pair(asio::io_context& io) : client(io), target(io), pause(io) {}
        asio::ip::tcp::socket client;
        asio::ip::tcp::socket target;
        asio::steady_timer pause;
        std::vector<std::uint8_t> up = std::vector<std::uint8_t>(65536);
        std::vector<std::uint8_t> down = std::vector<std::uint8_t>(65536);
        std::atomic<std::uint64_t> carriedUp{0};
    };

    void accept() {
        auto pair = std::make_shared<Pair>(io_);
        acceptor_.async_accept(pair->client, [this, pair](asio::error_code error) {
            if (error) return;
            accept();
            // A small receive buffer: once stalled, the target's writes back
            // up at once rather than after the kernel took megabytes.
            asio::error_code ignored;
            pair->target.open(asio::ip::tcp::v4(), ignored);
            pair->target.set_option(asio::socket_base::receive_buffer_size(16 * 1024), ignored);
            pair->target.async_connect({asio::ip::address_v4::loopback(), target_},
                                       [this, pair](asio::error_code failed) {
                                           if (failed) return;
                                           {
                                               std::lock_guard lock(mutex_);
                                               pairs_.push_back(pair);
                                           }
                                           pumpUp(pair);
                                           pumpDown(pair);
                                       });
        });
    }

    // Client to target: never stalls.
    void pumpUp(std::shared_ptr<Pair> pair) {
        pair->client.async_read_some(asio::buffer(pair->up), [this, pair](asio::error_code error, std::size_t n) {
            if (error) return;
            pair->carriedUp += n;
            asio::async_write(pair->target, asio::buffer(pair->up.data(), n), [this, pair](asio::error_code e, std::size_t) {
                if (!e) pumpUp(pair);
            });
        });
    }

    // Target to client, while not stalled.
    void pumpDown(std::shared_ptr<Pair> pair) {
        if (stalled_) {
            pair->pause.expires_after(std::chrono::milliseconds(20));
            pair->pause.async_wait([this, pair](asio::error_code) { pumpDown(pair); });
            return;
        }
        pair->target.async_read_some(asio::buffer(pair->down), [this, pair](asio::error_code error, std::size_t n) {
            if (error) return;
            asio::async_write(pair->client, asio::buffer(pair->down.data(), n),
                              [this, pair](asio::error_code e, std::size_t) {
                                  if (!e) pumpDown(pair);
                              });
        });
    }

    std::uint16_t target_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stalled_{false};
    std::mutex mutex_;
    std::vector<std::shared_ptr<Pair>> pairs_;
};

}  // namespace lanternfig::testing
