#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Support/Timestamp.h"
#include "Support/Uuid.h"
#include "Sync/Transport/Actor.h"
#include "Sync/Transport/CancellableTask.h"
#include "Sync/Transport/OrderedSender.h"
#include "Sync/Tunnel/SequenceTracker.h"
#include "Sync/Tunnel/TunnelFrame.h"
#include "Sync/Tunnel/TunnelSocket.h"
#include "Sync/Tunnel/TunnelStats.h"

namespace lanternfig {

// The public description of a tunnel session.
struct TunnelSessionInfo {
    Uuid id;              // the one the reply and every frame carry
    std::string phoneID;  // the phone that owns it (the computer's end)
    std::string serverID;
    std::uint16_t port = 0;  // the computer's end: the server's port; the phone's: its listening port
    Timestamp expiresAt;

    bool operator==(const TunnelSessionInfo&) const = default;
};

// What the computer's tunnel service and the phone's forwarder share: an actor
// on its own strand holding sessions of streams, each stream one TCP
// connection; one ordered sender carrying every frame to the peer; the
// sequence checks on what the peer sends; and the per-stream window.
//
// Nothing on the data path queues without bound. A stream may have at most
// `streamWindow` bytes on their way to the peer that the peer has not yet
// written into its own connection (the peer acknowledges written bytes with
// ack frames); a stream out of window stops reading its connection, and the
// ordered sender's bound holds back every stream when the link is slow. A
// peer that sends beyond the window loses the stream. Receiving a frame
// never waits for the link, so a slow link can never stall the receive loop.
class TunnelEnd : public std::enable_shared_from_this<TunnelEnd> {
public:
    static constexpr std::size_t maxStreamsPerSession = 64;
    static constexpr std::int64_t streamWindow = 512 * 1024;
    // Acknowledge written bytes once this many have gathered, and not sooner:
    // an ack costs the link as much as a data frame apart from the bytes. What
    // stays unacknowledged is below it, so the sender always keeps more than
    // a frame's worth of window.
    static constexpr std::int64_t ackThreshold = streamWindow / 4;
    static_assert(streamWindow - ackThreshold >= static_cast<std::int64_t>(TunnelFrame::maxPayload));

    using Clock = std::function<Timestamp()>;

    virtual ~TunnelEnd();
    TunnelEnd(const TunnelEnd&) = delete;
    TunnelEnd& operator=(const TunnelEnd&) = delete;

    // The session's counters, nothing for an unknown session.
    asio::awaitable<std::optional<TunnelStats>> stats(Uuid session);

    // Ends every session and then the ordered sender: what is queued is still
    // sent. The owner calls it before letting go.
    asio::awaitable<void> shutdown();
    // After shutdown, from a thread outside the executor: blocks until the
    // last frame was handed to the send function, which may then be released.
    void waitUntilSent() const { egress_.waitUntilDrained(); }

    const Actor& actor() const { return actor_; }

protected:
    enum class Side { computer, phone };

    struct Outgoing {
        std::string phoneID;  // the computer's end: whose link it takes
        std::optional<TunnelFrame> frame;
        std::function<void()> afterSent;  // once the frame was handed over
    };
    // The computer's end: (phone id, frame); the phone's end ignores the id.
    using Deliver = std::function<asio::awaitable<void>(std::string phoneID, TunnelFrame frame)>;
    // Completes once the link the frame takes has room for it (absent: at once).
    using Room = std::function<asio::awaitable<void>(const std::string& phoneID, const TunnelFrame& frame)>;

    struct Stream {
        std::shared_ptr<TunnelSocket> socket;
        std::int64_t credit = streamWindow;  // bytes we may still send the peer
        std::int64_t unwritten = 0;          // the peer's bytes queued into our socket, not yet written
        std::int64_t unacked = 0;            // written, not yet acknowledged to the peer
        std::shared_ptr<asio::steady_timer> creditWake;
    };

    struct Session {
        TunnelSessionInfo info;
        std::map<std::uint32_t, Stream> streams;
        SequenceTracker seq;
        TunnelStats stats;
        std::optional<CancellableTask> timer;
        std::uint32_t highestStream = 0;  // no stream at or below it opens again
        std::int64_t bytesFromPhone = 0;  // the computer's end: against its byte limit
        std::shared_ptr<asio::ip::tcp::acceptor> listener;  // the phone's end
    };

    TunnelEnd(asio::any_io_executor executor, Side side, Deliver deliver, Room room, Clock now,
              std::size_t egressCapacity);

    // All below run on the strand.

    // Stores the session and starts its expiry timer.
    void addSession(Session session);
    // Takes a connection on as a stream of the session.
    void adoptStream(Session& session, std::uint32_t stream, std::shared_ptr<TunnelSocket> socket);
    TunnelSocket::Callbacks socketCallbacks(Uuid session, std::uint32_t stream);

    // The checks every frame from the peer passes before its op counts:
    // stream 0, reused stream numbers, the sequence. The session must exist.
    // A data frame's payload is taken, not copied, on its way to the socket.
    // True when the frame was next in its stream's sequence.
    bool receive(Session& session, TunnelFrame& frame);
    // An in-order open frame (only the computer's end acts on it).
    virtual void openStream(Session& session, const TunnelFrame& frame);
    // An in-order data frame, after the end's own accounting.
    void forwardData(Session& session, TunnelFrame& frame);

    void closeStream(Uuid session, std::uint32_t stream, bool tellPeer);
    // Removes the session, closes its connections, and sends the peer its
    // close behind everything already queued for it; `ended` runs once that
    // has been handed over.
    void endSession(Uuid session);
    virtual std::function<void()> endedNotice(const Session& session) = 0;
    // Counts an in-order data frame from the peer; false drops it (and may end the session).
    virtual bool admitData(Session& session, const TunnelFrame& frame) = 0;

    // Queues without waiting, from code that must never wait for the link.
    void sendLater(Outgoing item);

    Session* find(Uuid id);
    Actor actor_;
    Side side_;
    Clock now_;
    std::map<Uuid, Session> sessions_;
    OrderedSender<Outgoing> egress_;

private:
    static asio::awaitable<void> carry(const Deliver& deliver, Outgoing item);
    static asio::awaitable<void> awaitRoom(const Room& room, const Outgoing& item);
    asio::awaitable<void> fromSocket(Uuid session, std::uint32_t stream, Bytes bytes);
    void written(Uuid session, std::uint32_t stream, std::size_t bytes);
    void acknowledged(Session& session, std::uint32_t stream, std::uint64_t bytes);
    static void wake(Stream& stream);
};

}  // namespace lanternfig
