#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <cstdint>
#include <deque>
#include <memory>

#include "Sync/Tunnel/TunnelSocket.h"

namespace lanternfig {

// A TunnelSocket over an Asio TCP socket, on a strand of its own. It finishes
// exactly once: when the peer ends its side, on any network error, or when
// the owner closes it; `onClosed` then runs on the socket's strand. Every
// coroutine of the socket keeps it alive until it has finished, so owners
// close a socket before they let go of it.
class TcpTunnelSocket final : public TunnelSocket, public std::enable_shared_from_this<TcpTunnelSocket> {
public:
    // Read at most at once: several frames' worth, so a fast connection
    // costs one read and one trip to the owner for every few frames.
    static constexpr std::size_t readBytes = 4 * 32768;

    // Dials the server on this computer's loopback: 127.0.0.1 first, then ::1
    // when that fails (many development servers listen on ::1 alone).
    static std::shared_ptr<TcpTunnelSocket> connectingToLoopbackPort(asio::any_io_executor executor,
                                                                     std::uint16_t port, Callbacks callbacks);
    // A connection a listener accepted.
    static std::shared_ptr<TcpTunnelSocket> accepted(asio::ip::tcp::socket socket, Callbacks callbacks);

    void send(Bytes bytes) override;
    void close() override;
    void closeAfterFlushing() override;

private:
    using Strand = asio::strand<asio::any_io_executor>;

    TcpTunnelSocket(Strand strand, asio::ip::tcp::socket socket, Callbacks callbacks);
    void start(std::uint16_t dialPort);

    static asio::awaitable<void> run(std::shared_ptr<TcpTunnelSocket> self, std::uint16_t dialPort);
    asio::awaitable<bool> dialLoopback(std::uint16_t port);
    asio::awaitable<void> readLoop();
    static asio::awaitable<void> writeLoop(std::shared_ptr<TcpTunnelSocket> self);
    void startWriting();  // on the strand
    void finish();        // on the strand

    Strand strand_;
    asio::ip::tcp::socket socket_;
    Callbacks callbacks_;
    // On the strand only.
    std::deque<Bytes> queue_;
    bool connected_ = false;
    bool writing_ = false;
    bool flushThenClose_ = false;
    bool finished_ = false;
};

}  // namespace lanternfig
