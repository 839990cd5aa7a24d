#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "Sync/Tunnel/TunnelEnd.h"

namespace lanternfig {

// The phone's end of the tunnels. For every session the computer grants, the
// forwarder listens on a port of the phone's loopback interface; each
// connection a local program opens there becomes a stream: announced with an
// open frame, its bytes sent as data frames, the computer's bytes written
// back. Frames leave through `send`, each session's in the order they were
// made, each session waiting for room on its own link; the forwarder knows
// nothing of envelopes or keys. Stream numbers are the forwarder's own: they
// start at 1, only grow, and nothing the computer sends changes them.
//
// A session ends on `stop`, on the computer's close of stream 0, or at its
// expiry; however it ends, the computer is sent a close of stream 0 behind
// the session's last frames, and then `onEnded` runs (from the sender's task).
class TunnelForwarder final : public TunnelEnd {
public:
    using Send = std::function<asio::awaitable<void>(Uuid session, TunnelFrame frame)>;
    using OnEnded = std::function<void(Uuid session)>;
    // Completes when the link to the session's computer has room (SyncTransport::awaitRoom).
    using RoomFor = std::function<asio::awaitable<void>(Uuid session)>;

    // How long the listener waits before it accepts again after a failure
    // such as running out of descriptors, which would recur at once.
    static constexpr std::chrono::milliseconds acceptRetryPause{100};

    struct ForwarderError : std::runtime_error {
        enum class Case { couldNotListen };
        explicit ForwarderError(Case c) : std::runtime_error("couldNotListen"), which(c) {}
        Case which;
    };

    static std::shared_ptr<TunnelForwarder> make(asio::any_io_executor executor, Send send, OnEnded onEnded,
                                                 Clock now, RoomFor roomFor = {});

    asio::awaitable<bool> isActive(Uuid session);
    // Listens on the preferred port, else on any free port of the loopback
    // interface, and returns the port used. Throws ForwarderError (couldNotListen).
    asio::awaitable<std::uint16_t> start(Uuid session, std::uint16_t preferredPort, Timestamp expiresAt);
    // One frame from the computer. Never waits for the link.
    asio::awaitable<void> handle(TunnelFrame frame);
    // Frames that arrived together, in their order, in one step on the strand.
    asio::awaitable<void> handle(std::vector<TunnelFrame> frames);
    asio::awaitable<void> stop(Uuid session);
    asio::awaitable<void> stopAll();

private:
    TunnelForwarder(asio::any_io_executor executor, Send send, OnEnded onEnded, Clock now, RoomFor roomFor);
    std::shared_ptr<TunnelForwarder> self() { return std::static_pointer_cast<TunnelForwarder>(shared_from_this()); }

    static std::shared_ptr<asio::ip::tcp::acceptor> listen(asio::any_io_executor executor, std::uint16_t preferred);
    static asio::awaitable<void> acceptLoop(std::weak_ptr<TunnelForwarder> weak, Uuid session,
                                            std::shared_ptr<asio::ip::tcp::acceptor> listener);
    // Takes the connection on as a stream and queues its open frame; refuses
    // it (closed, no number spent) past the stream limit or the last number.
    asio::awaitable<void> accepted(Uuid session, asio::ip::tcp::socket connection);

    bool admitData(Session& session, const TunnelFrame& frame) override;
    std::function<void()> endedNotice(const Session& session) override;

    OnEnded onEnded_;
};

}  // namespace lanternfig
