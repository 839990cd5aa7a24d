#pragma once

// A TCP proxy on loopback between a phone and the computer, on a thread of
// its own, that can cut the way between them as a network does when a phone
// changes network or sleeps: the phone's side of every connection open then
// is reset (the phone knows it lost them), while the computer's side stays
// open and goes silent, nothing read from it and nothing written to it (the
// computer is told nothing). Connections made after the cut pass as before.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace lanternfig::testing {

class CuttableProxy {
public:
    explicit CuttableProxy(asio::ip::tcp::endpoint target)
        : target_(target), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        asio::co_spawn(io_, acceptLoop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~CuttableProxy() {
        onProxyThread([this] {
            asio::error_code ignored;
            acceptor_.close(ignored);
            for (auto& pair : pairs_) pair->closeBoth();
            for (auto& pair : held_) pair->closeBoth();
        });
        io_.stop();
        thread_.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    // Connections passed on so far.
    std::size_t connections() const { return accepted_.load(); }

    // Cuts every connection open now, as above.
    void cut() {
        onProxyThread([this] {
            for (auto& pair : pairs_) {
                if (pair->done) continue;
                pair->done = true;
                asio::error_code ignored;
                pair->client.set_option(asio::socket_base::linger(true, 0), ignored);
                pair->client.close(ignored);
                // Its pending read ends; the socket itself is kept, open and unread.
                pair->server.cancel(ignored);
                held_.push_back(pair);
            }
            pairs_.clear();
        });
    }

    // Closes the computer's side of the cut connections, as its keep-alive
    // would find them dead in time.
    void releaseHeld() {
        onProxyThread([this] {
            for (auto& pair : held_) pair->closeBoth();
            held_.clear();
        });
    }

private:
    struct Pair {
        explicit Pair(asio::io_context& io) : client(io), server(io) {}
        asio::ip::tcp::socket client;
        asio::ip::tcp::socket server;
        bool done = false;
        void closeBoth() {
            asio::error_code ignored;
            client.close(ignored);
            server.close(ignored);
        }
    };

    template <typename Work>
    void onProxyThread(Work work) {
        asio::post(io_, asio::use_future(work)).get();
    }

    asio::awaitable<void> acceptLoop() {
        for (;;) {
            auto pair = std::make_shared<Pair>(io_);
            asio::error_code error;
            co_await acceptor_.async_accept(pair->client, asio::redirect_error(asio::use_awaitable, error));
            if (error) co_return;
            co_await pair->server.async_connect(target_, asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                pair->closeBoth();
                continue;
            }
            ++accepted_;
            pairs_.push_back(pair);
            asio::co_spawn(io_, pump(pair, pair->client, pair->server), asio::detached);
            asio::co_spawn(io_, pump(pair, pair->server, pair->client), asio::detached);
        }
    }

    static asio::awaitable<void> pump(std::shared_ptr<Pair> pair, asio::ip::tcp::socket& from,
                                      asio::ip::tcp::socket& to) {
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            asio::error_code error;
            const std::size_t count =
                co_await from.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
            if (error || pair->done) break;
            co_await asio::async_write(to, asio::buffer(buffer.data(), count),
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error || pair->done) break;
        }
        // A cut leaves the computer's side to the cut; any other end closes both.
        if (!pair->done) {
            pair->done = true;
            pair->closeBoth();
        }
    }

    asio::ip::tcp::endpoint target_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<std::size_t> accepted_{0};
    std::vector<std::shared_ptr<Pair>> pairs_;    // on the proxy's thread only
    std::vector<std::shared_ptr<Pair>> held_;     // cut: the computer's side open, unread
};

}  // namespace lanternfig::testing
