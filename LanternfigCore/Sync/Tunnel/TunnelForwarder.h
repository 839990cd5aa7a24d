#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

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
// back. Frames leave through `send`, one at a time, in the order they were
// made; the forwarder knows nothing of envelopes or keys.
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

    static constexpr std::size_t egressCapacity = 64;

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
    asio::awaitable<void> stop(Uuid session);
    asio::awaitable<void> stopAll();

private:
    TunnelForwarder(asio::any_io_executor executor, Send send, OnEnded onEnded, Clock now, RoomFor roomFor);
    std::shared_ptr<TunnelForwarder> self() { return std::static_pointer_cast<TunnelForwarder>(shared_from_this()); }

    static std::shared_ptr<asio::ip::tcp::acceptor> listen(asio::any_io_executor executor, std::uint16_t preferred);
    static asio::awaitable<void> acceptLoop(std::weak_ptr<TunnelForwarder> weak, Uuid session,
                                            std::shared_ptr<asio::ip::tcp::acceptor> listener);
    // The new stream's open frame, or nothing when the connection was refused.
    std::optional<Outgoing> accepted(Uuid session, asio::ip::tcp::socket connection);

    bool admitData(Session& session, const TunnelFrame& frame) override;
    std::function<void()> endedNotice(const Session& session) override;

    asio::any_io_executor executor_;
    OnEnded onEnded_;
};

}  // namespace lanternfig
