#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
// connection; the frames to the peer; and the sequence checks on what the
// peer sends.
//
// The wire carries no flow control, so each end bounds what it holds by its
// own means. Going out: every session has its own ordered lane to the peer,
// bounded, that waits for room on the link to that session's peer; a stream
// reads its connection only while its frame fits in the lane, so a peer that
// stops reading holds back its own sessions and nobody else's. Coming in: a
// frame from the peer never waits for anything; its bytes queue at the local
// connection, and a stream that lets more than maxUnwrittenPerStream pile up
// there ends (the peer is told), as does the stream holding most when all
// together hold more than maxUnwrittenTotal.
class TunnelEnd : public std::enable_shared_from_this<TunnelEnd> {
public:
    static constexpr std::size_t maxStreamsPerSession = 64;
    // Bytes from the peer that one stream may hold for a local connection
    // that is not reading. The peer sends as fast as the link goes and cannot
    // be asked to wait, so this is what a program that pauses can miss: ten
    // seconds of a stream at about 6.7 MB/s (54 Mbit/s, what a phone gets
    // over a good Wi-Fi link), on top of the kernel's own socket buffers.
    static constexpr std::int64_t maxUnwrittenPerStream = 64 * 1024 * 1024;
    // All streams of this end together: past it, the stream holding most ends.
    static constexpr std::int64_t maxUnwrittenTotal = 256 * 1024 * 1024;
    // Frames one session may have queued for its peer before its streams
    // stop reading their connections.
    static constexpr std::size_t laneCapacity = 64;
    // Once what the streams hold has fallen this far below its high point
    // (a stalled stream ended, or its program read again), the memory it
    // took is handed back to the system (MemoryReturn).
    static constexpr std::int64_t releaseStep = 1024 * 1024;

    using Clock = std::function<Timestamp()>;

    virtual ~TunnelEnd();
    TunnelEnd(const TunnelEnd&) = delete;
    TunnelEnd& operator=(const TunnelEnd&) = delete;

    // The session's counters, nothing for an unknown session.
    asio::awaitable<std::optional<TunnelStats>> stats(Uuid session);
    // Bytes from the peer queued for local connections and not yet written,
    // over every stream of this end (what a reader that stops costs).
    asio::awaitable<std::int64_t> heldBytes();

    // Ends every session: each session's frames queued so far are still
    // sent, its close last. The owner calls it before letting go.
    asio::awaitable<void> shutdown();
    // After shutdown, from a thread outside the executor: blocks until every
    // session's last frame was handed to the send function, which may then
    // be released.
    void waitUntilSent() const;

    const Actor& actor() const { return actor_; }

protected:
    enum class Side { computer, phone };

    struct Outgoing {
        std::string phoneID;  // the computer's end: whose link it takes
        std::optional<TunnelFrame> frame;
        std::function<void()> afterSent;  // once the frame was handed over
    };
    // One session's frames, in the order they were numbered.
    using Lane = OrderedSender<Outgoing>;
    // The computer's end: (phone id, frame); the phone's end ignores the id.
    using Deliver = std::function<asio::awaitable<void>(std::string phoneID, TunnelFrame frame)>;
    // Completes once the link to the session's peer has room (absent: at once).
    using Room = std::function<asio::awaitable<void>(const TunnelSessionInfo& session)>;

    struct Stream {
        std::shared_ptr<TunnelSocket> socket;
        std::int64_t unwritten = 0;  // the peer's bytes queued into the socket, not yet written
    };

    struct Session {
        TunnelSessionInfo info;
        std::map<std::uint32_t, Stream> streams;
        // Streams the peer closed whose last bytes are still being written.
        std::map<std::uint32_t, Stream> flushing;
        SequenceTracker seq;
        TunnelStats stats;
        std::optional<CancellableTask> timer;
        // The computer's end: the highest number the phone has used, none at
        // or below it opens again. The phone's end: the last number it gave a
        // connection; the computer's frames never change it.
        std::uint32_t highestStream = 0;
        std::int64_t bytesFromPhone = 0;  // the computer's end: against its byte limit
        std::shared_ptr<asio::ip::tcp::acceptor> listener;  // the phone's end
        std::shared_ptr<Lane> lane;
    };

    TunnelEnd(asio::any_io_executor executor, Side side, Deliver deliver, Room room, Clock now);

    // All below run on the strand.

    // Stores the session, gives it its lane and starts its expiry timer.
    void addSession(Session session);
    // Takes a connection on as a stream of the session.
    void adoptStream(Session& session, std::uint32_t stream, std::shared_ptr<TunnelSocket> socket);
    TunnelSocket::Callbacks socketCallbacks(Uuid session, std::uint32_t stream);

    // The checks every frame from the peer passes before its op counts:
    // stream 0, stream numbers this end does not know, the sequence. The
    // session must exist. True when the frame was the next of its stream, the
    // one sign that it is fresh rather than a copy of an earlier one. A data
    // frame's payload is taken, not copied, on its way to the socket.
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

    // Queues an already numbered frame on the session's lane from a task of
    // its own, never waiting here; with `last`, the lane ends behind it.
    void sendLater(const Session& session, Outgoing item, bool last = false);

    Session* find(Uuid id);
    // The session while its expiry has not passed; after it, its timer ends
    // it and nothing that comes meanwhile counts.
    Session* findLive(Uuid id);
    asio::any_io_executor executor_;
    Actor actor_;
    Side side_;
    Clock now_;
    std::map<Uuid, Session> sessions_;

private:
    static asio::awaitable<void> carry(const Deliver& deliver, Outgoing item);
    std::shared_ptr<Lane> makeLane(const TunnelSessionInfo& info);
    asio::awaitable<void> fromSocket(Uuid session, std::uint32_t stream, ByteView bytes);
    void written(Uuid session, std::uint32_t stream, std::size_t bytes);
    void socketClosed(Uuid session, std::uint32_t stream);
    // Ends the stream that holds most unwritten bytes, flushing or not.
    void endLargestHolder();
    // After held_ went down: a large fall from its high point is memory to give back.
    void heldFell();
    static void closeAll(Session& session);

    Deliver deliver_;
    Room room_;
    std::int64_t held_ = 0;      // unwritten bytes over every stream
    std::int64_t heldPeak_ = 0;  // its high point since memory was last given back
    // Every lane until it has sent its last frame, for waitUntilSent.
    mutable std::mutex lanesMutex_;
    std::vector<std::shared_ptr<Lane>> lanes_;
};

}  // namespace lanternfig
