#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Sync/Messages/SyncEnvelope.h"

namespace lanternfig {

// How a connection finds out that its peer is gone when nothing tells it:
// a phone that changed network or slept leaves no FIN behind, and its
// connection would otherwise look open for many minutes. TCP keep-alive
// probes an idle connection; the user time-out bounds how long sent
// bytes may stay unacknowledged; and a write that makes no progress for
// `writeStall` (a peer that is there but does not read) closes it too.
struct ConnectionLiveness {
    std::chrono::seconds keepAliveIdle{10};
    std::chrono::seconds keepAliveInterval{5};
    int keepAliveProbes = 3;
    std::chrono::milliseconds writeStall{30000};
};

// One TCP connection carrying frames (see SyncFraming) in both directions. It
// reports its progress as short text lines and closes exactly once. Every
// callback runs on the owner's strand, so the callbacks of all the owner's
// connections are serialised; `sendFrame` and `close` may be called from any
// thread. The connection stays alive until it has closed: the owner ends it
// with `close`, and its own loops keep it alive until then.
class FramedConnection : public std::enable_shared_from_this<FramedConnection> {
public:
    using Strand = asio::strand<asio::any_io_executor>;
    using Pointer = std::shared_ptr<FramedConnection>;

    // Frames queued for writing beyond this mean the peer is not reading: the
    // connection is closed instead of holding more for it.
    static constexpr std::size_t maxQueuedBytes = 8 * 1024 * 1024;
    // `awaitRoom` completes once fewer bytes than this wait to be written.
    static constexpr std::size_t roomBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultConnectTimeout{5000};
    // Frames written together in one write, at most.
    static constexpr std::size_t maxBatchFrames = 64;
    // The reader's buffer starts at this and grows only as bytes arrive, so a
    // header announcing a large frame costs nothing until its body comes.
    static constexpr std::size_t readChunkBytes = 64 * 1024;
    // A connection whose reads fill the buffer (a tunnel at full speed)
    // reads this much at once: several frames per read, and fewer partial
    // frames moved to the buffer's start.
    static constexpr std::size_t busyReadBytes = 256 * 1024;

    // How a connection finds out that its peer is gone when nothing tells it.
    using Liveness = ConnectionLiveness;

    struct Callbacks {
        // Each envelope read, in the order the peer sent them. A frame that is
        // not an envelope closes the connection without an answer.
        std::function<void(SyncEnvelope envelope, const Pointer& connection)> onEnvelope;
        // When set, used in place of onEnvelope: reading pauses until the
        // returned work completes, so a slow consumer slows the peer down
        // (through TCP) instead of letting envelopes pile up here.
        std::function<asio::awaitable<void>(SyncEnvelope envelope, const Pointer& connection)> onEnvelopeAwaited;
        // When set, frames are handed over undecoded instead (relays, benchmarks).
        std::function<void(std::string_view body, const Pointer& connection)> onFrame;
        std::function<void(const Pointer& connection)> onClosed;
        std::function<void(const Pointer& connection)> onReady;
    };

    // A connection the owner's listener accepted; ready as soon as it starts.
    static Pointer accepted(Strand strand, asio::ip::tcp::socket socket, Callbacks callbacks,
                            Liveness liveness = {});
    // A connection to dial when it starts; it fails when the connect has not
    // completed within `connectTimeout`.
    static Pointer dialling(Strand strand, asio::ip::tcp::endpoint peer, Callbacks callbacks,
                            std::chrono::milliseconds connectTimeout = defaultConnectTimeout, Liveness liveness = {});

    FramedConnection(const FramedConnection&) = delete;
    FramedConnection& operator=(const FramedConnection&) = delete;
    ~FramedConnection();

    // Replaces the callbacks given at creation; before `start` only.
    void setCallbacks(Callbacks callbacks);

    // Receives the progress lines; set before `start`.
    void setOnState(std::function<void(const std::string& line)> onState);

    // Dials (or takes the accepted socket), then reports "connection ready",
    // calls onReady and starts reading. Called once.
    void start();

    // Queues the envelope's frame. An envelope whose text cannot be encoded or
    // exceeds the frame limit is dropped (false) and the connection kept.
    bool send(const SyncEnvelope& envelope);

    // Queues one frame. False, and nothing written, when the body is empty,
    // longer than the frame limit, or the connection has closed; a peer that
    // lets maxQueuedBytes pile up is closed.
    bool sendFrame(std::string_view body);

    // Closes once: the socket is closed on the strand and onClosed follows
    // there, never inside this call.
    void close();

    bool isClosed() const;
    // Completes, on the caller's executor, once fewer than roomBytes wait to
    // be written or the connection has closed.
    asio::awaitable<void> awaitRoom();
    // Bytes waiting to be written or being written.
    std::size_t queuedBytes() const;
    const Strand& strand() const { return strand_; }
    // Connections in memory in this process, closed or not (diagnostics, tests).
    static std::size_t instances();

private:
    FramedConnection(Strand strand, asio::ip::tcp::socket socket, std::optional<asio::ip::tcp::endpoint> peer,
                     Callbacks callbacks, std::chrono::milliseconds connectTimeout, Liveness liveness);

    static asio::awaitable<void> run(Pointer self);
    static asio::awaitable<void> writeLoop(Pointer self);
    static asio::awaitable<void> waitForRoom(Pointer self);
    asio::awaitable<bool> dial();
    asio::awaitable<void> readLoop();
    void becomeReady();
    void applyLiveness();
    // Closes the connection once a write has made no progress for writeStall.
    void watchWrites();
    // The write's completion condition: notes each step forward.
    struct WriteProgress;
    asio::awaitable<void> deliver(std::string_view body);
    // A whole frame, header included.
    bool queueFrame(std::vector<std::uint8_t> frame);
    void wakeRoomWaiters();
    void report(const std::string& line) const;

    Strand strand_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer connectTimer_;
    // Never expires: waiters of awaitRoom wait on it, and the writer cancels
    // it whenever room appears. On the strand only.
    asio::steady_timer roomTimer_;
    std::optional<asio::ip::tcp::endpoint> peer_;
    Callbacks callbacks_;
    std::function<void(const std::string&)> onState_;
    std::chrono::milliseconds connectTimeout_;
    const Liveness liveness_;
    bool connecting_ = false;        // on the strand only
    bool connectTimedOut_ = false;   // on the strand only
    asio::steady_timer stallTimer_;  // on the strand only
    bool watchingWrites_ = false;    // on the strand only
    std::chrono::steady_clock::time_point lastWriteProgress_;  // on the strand only

    mutable std::mutex mutex_;  // guards everything below
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t queuedBytes_ = 0;
    bool ready_ = false;
    bool writing_ = false;
    bool closed_ = false;
};

}  // namespace lanternfig
