/*
 * Moves bytes between one TCP connection and its owner's callbacks. run() dials if needed, then
 * reads until an error or a close, while a separate writeLoop() empties queue_ whenever there is
 * something to send. The public calls hop onto the strand first, so the flags and the queue need
 * no lock. Every way out leads to finish(), which acts once and makes the remaining coroutines
 * stop.
 */
#include "Sync/Tunnel/TcpTunnelSocket.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <vector>

namespace lanternfig {
namespace {

// Buffers written together at most: enough to keep a fast connection busy.
constexpr std::size_t maxGather = 16;

}  // namespace

TcpTunnelSocket::TcpTunnelSocket(Strand strand, asio::ip::tcp::socket socket, Callbacks callbacks)
    : strand_(std::move(strand)), socket_(std::move(socket)), callbacks_(std::move(callbacks)) {}

std::shared_ptr<TcpTunnelSocket> TcpTunnelSocket::connectingToLoopbackPort(asio::any_io_executor executor,
                                                                           std::uint16_t port, Callbacks callbacks) {
    auto strand = asio::make_strand(std::move(executor));
    asio::ip::tcp::socket socket(strand);
    auto self = std::shared_ptr<TcpTunnelSocket>(new TcpTunnelSocket(strand, std::move(socket), std::move(callbacks)));
    // Started only once the shared_ptr exists: start() calls shared_from_this(), which throws for
    // an object without an owner.
    self->start(port);
    return self;
}

std::shared_ptr<TcpTunnelSocket> TcpTunnelSocket::accepted(asio::ip::tcp::socket socket, Callbacks callbacks) {
    auto strand = asio::make_strand(socket.get_executor());
    // The socket keeps its own executor; the coroutines below run on the
    // strand, and their completions come back there.
    auto self = std::shared_ptr<TcpTunnelSocket>(new TcpTunnelSocket(strand, std::move(socket), std::move(callbacks)));
    // Set before start(), so that run() skips the dial and never uses the port 0 passed below.
    self->connected_ = true;
    self->start(0);
    return self;
}

void TcpTunnelSocket::start(std::uint16_t dialPort) {
    asio::co_spawn(strand_, run(shared_from_this(), dialPort), asio::detached);
}

asio::awaitable<void> TcpTunnelSocket::run(std::shared_ptr<TcpTunnelSocket> self, std::uint16_t dialPort) {
    if (!self->connected_) {
        if (!co_await self->dialLoopback(dialPort)) {
            self->finish();
            co_return;
        }
        self->connected_ = true;
        asio::error_code ignored;
        self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
        // Bytes given to send() during the dial were only queued; this begins writing them.
        self->startWriting();
    } else {
        asio::error_code ignored;
        self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    }
    co_await self->readLoop();
    self->finish();
}

asio::awaitable<bool> TcpTunnelSocket::dialLoopback(std::uint16_t port) {
    for (const auto& address : {asio::ip::address(asio::ip::address_v4::loopback()),
                                asio::ip::address(asio::ip::address_v6::loopback())}) {
        // A close() that ran before the dial has already closed the socket, and async_connect
        // would open it again.
        if (finished_) co_return false;
        asio::error_code error;
        const asio::ip::tcp::endpoint to{address, port};
        co_await socket_.async_connect(to, asio::redirect_error(asio::use_awaitable, error));
        if (finished_) co_return false;
        if (!error) co_return true;
        asio::error_code ignored;
        // async_connect opens a closed socket for the family of its endpoint. Without this close
        // the second try would use the IPv4 socket for ::1 and fail.
        socket_.close(ignored);
    }
    co_return false;
}

asio::awaitable<void> TcpTunnelSocket::readLoop() {
    // One buffer for the connection's life: the owner copies what it keeps
    // (into frames) before it lets the next read begin.
    Bytes buffer(readBytes);
    while (!finished_) {
        asio::error_code error;
        std::size_t n = co_await socket_.async_read_some(asio::buffer(buffer),
                                                         asio::redirect_error(asio::use_awaitable, error));
        // The error is looked at only after the delivery, so bytes that came with it are not lost.
        // Waiting for onData holds back the next read, which is how a slow owner slows the sender.
        if (n > 0 && !finished_) {
            auto delivering = callbacks_.onData(ByteView(buffer.data(), n));
            co_await std::move(delivering);
        }
        if (error) co_return;
    }
}

void TcpTunnelSocket::send(Bytes bytes) {
    if (bytes.empty()) return;
    asio::dispatch(strand_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
        // Once a close has been asked for, later bytes are dropped, so a flush has a fixed end.
        if (self->finished_ || self->flushThenClose_) return;
        self->queue_.push_back(std::move(bytes));
        self->startWriting();
    });
}

void TcpTunnelSocket::startWriting() {
    if (writing_ || !connected_ || finished_) return;
    // The queue can be empty here after a dial; a closeAfterFlushing() made during the dial is
    // then carried out.
    if (queue_.empty()) {
        if (flushThenClose_) finish();
        return;
    }
    writing_ = true;
    asio::co_spawn(strand_, writeLoop(shared_from_this()), asio::detached);
}

asio::awaitable<void> TcpTunnelSocket::writeLoop(std::shared_ptr<TcpTunnelSocket> self) {
    std::vector<asio::const_buffer> buffers;
    while (!self->finished_ && !self->queue_.empty()) {
        // The buffers only point into queue_. A deque's push_back leaves existing elements in
        // place, so send() can append during the write, and a later round takes what was added: of
        // 20 queued items, 16 go first and then 4.
        buffers.clear();
        std::size_t count = std::min(self->queue_.size(), maxGather);
        for (std::size_t i = 0; i < count; ++i) buffers.emplace_back(asio::buffer(self->queue_[i]));
        asio::error_code error;
        std::size_t written = co_await asio::async_write(
            self->socket_, buffers, asio::redirect_error(asio::use_awaitable, error));
        // Tested before the pops below, because finish() empties the queue and popping from an
        // empty deque is undefined.
        if (error || self->finished_) {
            self->writing_ = false;
            self->finish();
            co_return;
        }
        for (std::size_t i = 0; i < count; ++i) self->queue_.pop_front();
        if (self->callbacks_.onWritten) self->callbacks_.onWritten(written);
    }
    self->writing_ = false;
    if (self->flushThenClose_) self->finish();
}

void TcpTunnelSocket::close() {
    asio::dispatch(strand_, [self = shared_from_this()] { self->finish(); });
}

void TcpTunnelSocket::closeAfterFlushing() {
    asio::dispatch(strand_, [self = shared_from_this()] {
        if (self->finished_) return;
        self->flushThenClose_ = true;
        // Closes at once only when idle. Otherwise writeLoop() closes after the last buffer, or
        // startWriting() does so once the dial has succeeded.
        if (!self->writing_ && self->connected_ && self->queue_.empty()) self->finish();
    });
}

void TcpTunnelSocket::finish() {
    if (finished_) return;
    // Set before anything else, so that a repeated call returns at once and the loops stop at
    // their next test. Closing the socket also ends a pending read, which lets run() return and
    // release its hold on this object.
    finished_ = true;
    queue_.clear();
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    if (callbacks_.onClosed) callbacks_.onClosed();
}

}  // namespace lanternfig
