#pragma once

// A TCP server on a loopback address, on threads of its own, for tunnel tests
// and benchmarks: it echoes, sends an endless stream or a fixed one, or
// swallows everything and tells what it read.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lanternfig::testing {

class LoopbackServer {
public:
    enum class Mode {
        echo,    // writes back what it reads until the client ends its side
        source,  // writes without end until the connection breaks
        sink,    // reads and counts until the client ends its side, then closes
        digest,  // the same, and digests what each connection read (digestsOfEnded)
        script,  // writes the bytes given to it, then ends the connection
    };

    explicit LoopbackServer(Mode mode, asio::ip::address address = asio::ip::address_v4::loopback(),
                            int threads = 2)
        : mode_(mode), acceptor_(io_, asio::ip::tcp::endpoint(address, 0)) {
        start(threads);
    }
    // Mode::script on 127.0.0.1: every connection gets `script`, then its end.
    explicit LoopbackServer(std::shared_ptr<const std::vector<std::uint8_t>> script)
        : mode_(Mode::script), script_(std::move(script)),
          acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        start(2);
    }
    ~LoopbackServer() {
        io_.stop();
        for (auto& thread : threads_) thread.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::uint64_t bytesRead() const { return read_.load(); }
    std::uint64_t bytesWritten() const { return written_.load(); }
    int connections() const { return connections_.load(); }
    // Connections that ended (the client ended its side, or the connection broke).
    int ended() const { return ended_.load(); }
    // How many bytes each ended connection had read, in the order they
    // ended. A Lanternfig running on this machine probes every new loopback
    // listener, so a test finds its own connection here by what it carried
    // rather than counting the server's whole.
    std::vector<std::uint64_t> readsOfEnded() const {
        std::lock_guard lock(endedMutex_);
        return readsOfEnded_;
    }
    // Mode::digest: the same, with a digest of each one's bytes (see digestOf).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> digestsOfEnded() const {
        std::lock_guard lock(endedMutex_);
        return digestsOfEnded_;
    }
    // FNV-1a over the bytes, continued from `digest`.
    static std::uint64_t digestOf(const std::uint8_t* bytes, std::size_t size,
                                  std::uint64_t digest = 0xcbf29ce484222325ull) {
        for (std::size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 0x100000001b3ull;
        return digest;
    }

private:
    struct Connection {
        explicit Connection(asio::ip::tcp::socket s) : socket(std::move(s)) {}
        asio::ip::tcp::socket socket;
        std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(65536, 0x42);
        std::uint64_t read = 0;
        std::uint64_t digest = digestOf(nullptr, 0);
    };

    void start(int threads) {
        accept();
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
    }

    void accept() {
        acceptor_.async_accept([this](asio::error_code error, asio::ip::tcp::socket socket) {
            if (error) return;
            connections_ += 1;
            auto connection = std::make_shared<Connection>(std::move(socket));
            if (mode_ == Mode::source) {
                write(connection);
            } else if (mode_ == Mode::script) {
                asio::async_write(connection->socket, asio::buffer(*script_),
                                  [this, connection, keep = script_](asio::error_code, std::size_t n) {
                                      written_ += n;
                                      asio::error_code ignored;
                                      connection->socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                                      ended_ += 1;
                                  });
            } else {
                read(connection);
            }
            accept();
        });
    }

    void read(std::shared_ptr<Connection> c) {
        c->socket.async_read_some(asio::buffer(c->buffer), [this, c](asio::error_code error, std::size_t n) {
            read_ += n;
            c->read += n;
            if (mode_ == Mode::digest) c->digest = digestOf(c->buffer.data(), n, c->digest);
            if (error) {
                {
                    std::lock_guard lock(endedMutex_);
                    readsOfEnded_.push_back(c->read);
                    digestsOfEnded_.emplace_back(c->read, c->digest);
                }
                ended_ += 1;
                return;
            }
            if (mode_ == Mode::echo) {
                asio::async_write(c->socket, asio::buffer(c->buffer.data(), n),
                                  [this, c](asio::error_code e, std::size_t w) {
                                      written_ += w;
                                      if (!e) read(c);
                                  });
            } else {
                read(c);
            }
        });
    }

    void write(std::shared_ptr<Connection> c) {
        asio::async_write(c->socket, asio::buffer(c->buffer), [this, c](asio::error_code error, std::size_t n) {
            written_ += n;
            if (error) {
                ended_ += 1;
                return;
            }
            write(c);
        });
    }

    Mode mode_;
    std::shared_ptr<const std::vector<std::uint8_t>> script_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::vector<std::thread> threads_;
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<int> connections_{0};
    std::atomic<int> ended_{0};
    mutable std::mutex endedMutex_;
    std::vector<std::uint64_t> readsOfEnded_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> digestsOfEnded_;
};

}  // namespace lanternfig::testing
