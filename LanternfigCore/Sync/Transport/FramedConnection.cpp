/*
 * Carries framed messages over one TCP socket. One coroutine connects if needed, announces the
 * connection ready, then reads and delivers frames until an error, a refused frame or a close.
 * Senders on any thread append to a queue, and a single writer coroutine, started on demand,
 * drains it in batches. Once started, the socket, timers and callbacks belong to the strand, while
 * the queue, its byte count and the state flags belong to the mutex. A failed connect, read or
 * write ends in close, which marks the connection closed at once and leaves the teardown to a
 * posted strand step.
 */
#include "Sync/Transport/FramedConnection.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Sync/Transport/Actor.h"
#include "Sync/Transport/SyncFraming.h"

namespace lanternfig {

namespace {

// Atomic because the last reference to a connection, and so its destructor, may end on any thread.
std::atomic<std::size_t> framedConnectionInstances{0};

std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
    return endpoint.address().to_string() + " port " + std::to_string(endpoint.port());
}

}  // namespace

FramedConnection::Pointer FramedConnection::accepted(Strand strand, asio::ip::tcp::socket socket,
                                                     Callbacks callbacks, Liveness liveness) {
    // The socket's operations must complete on the owner's strand.
    asio::ip::tcp::socket own(strand);
    if (socket.is_open()) {
        asio::error_code ignored;
        // Read before release, since the old socket has no descriptor to ask afterwards. An asio
        // socket keeps the executor it was built with, so the descriptor moves to a new socket
        // instead.
        auto protocol = socket.local_endpoint(ignored).protocol();
        own.assign(protocol, socket.release(), ignored);
    }
    return Pointer(new FramedConnection(std::move(strand), std::move(own), std::nullopt, std::move(callbacks), {},
                                        liveness));
}

FramedConnection::Pointer FramedConnection::dialling(Strand strand, asio::ip::tcp::endpoint peer, Callbacks callbacks,
                                                     std::chrono::milliseconds connectTimeout, Liveness liveness) {
    // Left unopened: async_connect opens it with the peer's protocol. It is built before the
    // strand is moved away in the next statement.
    asio::ip::tcp::socket socket(strand);
    return Pointer(new FramedConnection(std::move(strand), std::move(socket), peer, std::move(callbacks),
                                        connectTimeout, liveness));
}

// The timers are built from strand_, because the parameter has been moved from by then. That
// relies on strand_ being declared before them in the class.
FramedConnection::FramedConnection(Strand strand, asio::ip::tcp::socket socket,
                                   std::optional<asio::ip::tcp::endpoint> peer, Callbacks callbacks,
                                   std::chrono::milliseconds connectTimeout, Liveness liveness)
    : strand_(std::move(strand)),
      socket_(std::move(socket)),
      connectTimer_(strand_),
      roomTimer_(strand_, asio::steady_timer::time_point::max()),
      peer_(peer),
      callbacks_(std::move(callbacks)),
      connectTimeout_(connectTimeout),
      liveness_(liveness),
      stallTimer_(strand_) {
    ++framedConnectionInstances;
}

FramedConnection::~FramedConnection() { --framedConnectionInstances; }

std::size_t FramedConnection::instances() { return framedConnectionInstances.load(); }

// Takes no lock, and the strand's coroutines read callbacks_ without one, so a change after start
// would be a data race.
void FramedConnection::setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

void FramedConnection::setOnState(std::function<void(const std::string&)> onState) { onState_ = std::move(onState); }

// Reads onState_ unlocked and so belongs on the strand; queueFrame, which may run elsewhere, posts
// its line instead of calling this directly.
void FramedConnection::report(const std::string& line) const {
    if (onState_) onState_(line);
}

void FramedConnection::start() {
    asio::co_spawn(strand_, run(shared_from_this()), [](std::exception_ptr) {});
}

// The coroutine frame holds self, so the connection lives at least as long as its reading. A peer_
// is present only for dialled connections; accepted ones go straight on to becoming ready, and
// onReady therefore comes before the first frame.
asio::awaitable<void> FramedConnection::run(Pointer self) {
    if (self->peer_) {
        const bool connected = co_await self->dial();
        if (!connected) co_return;
    }
    // The owner may have closed the connection before this step ran; onReady must not follow then.
    if (self->isClosed()) co_return;
    self->becomeReady();
    co_await self->readLoop();
}

// Races the connect against connectTimer_. On expiry the handler closes the socket, which makes
// the pending connect complete with an error, and connectTimedOut_ then tells this apart from a
// refusal by the network.
asio::awaitable<bool> FramedConnection::dial() {
    asio::error_code error;
    connecting_ = true;
    connectTimer_.expires_after(connectTimeout_);
    connectTimer_.async_wait([this](asio::error_code waitError) {
        // Cancelling cannot recall a handler that is already queued, so connecting_ stops a late
        // one from closing a socket whose connect has finished.
        if (waitError || !connecting_) return;
        connectTimedOut_ = true;
        asio::error_code ignored;
        socket_.close(ignored);
    });
    co_await socket_.async_connect(*peer_, asio::redirect_error(asio::use_awaitable, error));
    connecting_ = false;
    connectTimer_.cancel();
    if (!error) co_return true;
    if (connectTimedOut_) {
        // A close by the owner also aborts the connect; the isClosed test below keeps that from
        // being reported as a failure.
        report("connection failed: connect to " + endpointText(*peer_) + " timed out after " +
               std::to_string(connectTimeout_.count()) + " ms");
    } else if (!isClosed()) {
        report("connection failed: connect to " + endpointText(*peer_) + ": " + error.message());
    }
    close();
    co_return false;
}

// Runs on the strand once the socket is connected. Frames sent before or inside onReady only queue
// up, because ready_ is still false; the check under the lock then starts one writer for all of
// them.
void FramedConnection::becomeReady() {
    applyLiveness();
    report("connection ready");
    if (callbacks_.onReady) callbacks_.onReady(shared_from_this());
    bool startWriter = false;
    {
        std::lock_guard lock(mutex_);
        ready_ = true;
        // writing_ is set under the same lock that checks it, so this and a concurrent queueFrame
        // cannot both start a writer.
        if (!queue_.empty() && !writing_ && !closed_) startWriter = writing_ = true;
    }
    if (startWriter) asio::co_spawn(strand_, writeLoop(shared_from_this()), [](std::exception_ptr) {});
}

void FramedConnection::applyLiveness() {
    // Each option is worth having alone: a refusal leaves the others in place.
    const int fd = socket_.native_handle();
    // Zero or negative settings become 1, as the kernel refuses smaller values for these options.
    const auto seconds = [](std::chrono::seconds s) { return static_cast<int>(std::max<long long>(1, s.count())); };
    const int on = 1;
    const int idle = seconds(liveness_.keepAliveIdle);
    const int interval = seconds(liveness_.keepAliveInterval);
    const int probes = std::max(1, liveness_.keepAliveProbes);
    // Unacknowledged data defers keep-alive probes: the same bound then comes from here.
    const auto keepAliveBound = std::chrono::milliseconds(1000LL * (idle + interval * probes));
    // The larger bound wins. With the defaults, keep-alive gives 10 + 5 * 3 = 25 s, or 25000 ms,
    // and writeStall is 30000 ms, so the time-out is 30000 ms.
    const auto userTimeout = static_cast<unsigned>(std::max(liveness_.writeStall, keepAliveBound).count());
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

void FramedConnection::watchWrites() {
    // Runs while a write is under way: a peer that is there but takes
    // nothing (an app suspended with its socket open) would otherwise hold
    // this connection, and whoever waits for its room, for good.
    const auto idle = std::chrono::steady_clock::now() - lastWriteProgress_;
    if (idle < liveness_.writeStall) {
        // Sleeps only for what is left: with a limit of 30 s and the last progress 12 s ago, the
        // timer is set to 18 s. Progress made meanwhile is noticed when it fires, so the timer
        // need not be reset at each partial write.
        stallTimer_.expires_after(liveness_.writeStall - idle);
    } else {
        bool writing = false;
        {
            std::lock_guard lock(mutex_);
            writing = writing_ && !closed_;
        }
        if (writing) {
            report("connection closed: nothing could be written for " +
                   std::to_string(liveness_.writeStall.count()) + " ms");
            close();
        }
        watchingWrites_ = false;
        return;
    }
    // One timer chain serves successive batches. It ends when the writer has stopped or the
    // connection has closed, and clearing watchingWrites_ lets the next batch start a new one.
    stallTimer_.async_wait([self = shared_from_this()](asio::error_code error) {
        if (error || self->isClosed()) {
            self->watchingWrites_ = false;
            return;
        }
        bool writing = false;
        {
            std::lock_guard lock(self->mutex_);
            writing = self->writing_;
        }
        if (!writing) {
            self->watchingWrites_ = false;
            return;
        }
        self->watchWrites();
    });
}

// Unread bytes occupy the range from begin to end in the buffer. Each pass delivers a complete
// frame if there is one, and otherwise makes room and reads more, so several frames from one read
// are handled without touching the socket.
asio::awaitable<void> FramedConnection::readLoop() {
    std::vector<std::uint8_t> buffer(readChunkBytes);
    std::size_t begin = 0, end = 0;
    for (;;) {
        const auto found = SyncFraming::scan(std::span(buffer).subspan(begin, end - begin));
        if (found.kind == SyncFraming::FrameScan::Kind::frame) {
            // Frames already buffered when the connection closes are not delivered.
            if (isClosed()) co_return;
            // The view points into the buffer, which stays unchanged until deliver completes. A
            // consumer that needs the bytes later must copy them.
            std::string_view body(reinterpret_cast<const char*>(buffer.data() + begin + SyncFraming::headerBytes),
                                  found.bodyLength);
            co_await deliver(body);
            if (isClosed()) co_return;
            begin += found.frameBytes();
            if (begin == end) {
                begin = end = 0;
                // One large frame should not pin a large buffer for the life of the connection.
                if (buffer.size() > busyReadBytes) buffer.assign(readChunkBytes, 0);
            }
            continue;
        }
        // Without a usable length the start of the next frame cannot be found, so reading cannot
        // go on.
        if (found.kind == SyncFraming::FrameScan::Kind::refused) {
            report("connection closed: the peer announced a frame of " + std::to_string(found.bodyLength) +
                   " bytes (accepted: 1 to " + std::to_string(SyncFraming::maxBodyBytes) + ")");
            close();
            co_return;
        }
        if (begin + found.needed > buffer.size()) {
            // Slides the partial frame to the front before any growth. With a buffer of 65536,
            // begin at 60000 and end at 65536, the 5536 unread bytes move to offset 0 and leave
            // 60000 free.
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        // Full with the frame still incomplete. If 1000000 bytes are needed, a full buffer of
        // 262144 grows to 524288, and when that is full to 1000000 rather than to 1048576.
        if (end == buffer.size()) {
            // Grown as the body arrives, never to the announced length at once:
            // a stranger's header alone must not make this connection hold a megabyte.
            buffer.resize(std::min(found.needed, std::max(buffer.size() * 2, readChunkBytes)));
        }
        const std::size_t room = buffer.size() - end;
        asio::error_code error;
        std::size_t count = co_await socket_.async_read_some(asio::buffer(buffer.data() + end, room),
                                                             asio::redirect_error(asio::use_awaitable, error));
        if (count == room && buffer.size() < busyReadBytes) {
            // More was waiting: bytes, not a header's promise, earn the larger buffer.
            buffer.resize(busyReadBytes);
        }
        // An orderly end from the peer, or an error caused by our own close, produces no line.
        if (error) {
            // A peer that went silently ends here, once keep-alive gives up on it.
            if (error != asio::error::eof && !isClosed()) report("connection failed: " + error.message());
            close();
            co_return;
        }
        end += count;
    }
}

// Hands the body to the first consumer that is set: onFrame undecoded, then onEnvelopeAwaited,
// then onEnvelope. The reader awaits this call, which is how a slow consumer holds back further
// reads. Without onFrame the body is decoded even if no envelope callback is set, so a malformed
// frame still closes the connection.
asio::awaitable<void> FramedConnection::deliver(std::string_view body) {
    if (callbacks_.onFrame) {
        callbacks_.onFrame(body, shared_from_this());
        co_return;
    }
    std::optional<SyncEnvelope> envelope;
    try {
        envelope = decodeSyncEnvelope(body);
    } catch (const std::exception&) {
        // The decoder's reason may quote the peer's text: the line does not.
        report("connection closed: a frame of " + std::to_string(body.size()) + " bytes is not an envelope");
        close();
        co_return;
    }
    if (callbacks_.onEnvelopeAwaited) {
        co_await callbacks_.onEnvelopeAwaited(std::move(*envelope), shared_from_this());
    } else if (callbacks_.onEnvelope) {
        callbacks_.onEnvelope(std::move(*envelope), shared_from_this());
    }
}

bool FramedConnection::send(const SyncEnvelope& envelope) {
    // Coded straight after the header's room: the body is not copied again.
    std::vector<std::uint8_t> frame(SyncFraming::headerBytes);
    try {
        appendSyncEnvelope(envelope, frame);
    } catch (const std::exception&) {
        return false;
    }
    // The header is completed last, because the body's length is known only after encoding.
    if (!SyncFraming::completeHeader(frame)) return false;
    return queueFrame(std::move(frame));
}

bool FramedConnection::sendFrame(std::string_view body) {
    auto frame = SyncFraming::encode(body);
    if (!frame) return false;
    return queueFrame(std::move(*frame));
}

// Shared end of send and sendFrame, callable from any thread. The decision is made under the lock;
// reporting, closing and starting the writer wait until it is released, since close locks the same
// mutex.
bool FramedConnection::queueFrame(std::vector<std::uint8_t> frame) {
    const std::size_t size = frame.size();
    bool startWriter = false;
    std::optional<std::size_t> overflowAt;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        // Filling the limit exactly is allowed. With 8388000 bytes queued, a frame of 608 fits the
        // 8388608, while one of 609 closes the connection.
        if (queuedBytes_ + size > maxQueuedBytes) {
            overflowAt = queuedBytes_;
        } else {
            queue_.push_back(std::move(frame));
            queuedBytes_ += size;
            if (ready_ && !writing_) startWriter = writing_ = true;
        }
    }
    if (overflowAt) {
        // Posted before close's own step, so the line comes before onClosed.
        asio::post(strand_, [self = shared_from_this(), line = "connection closed: the peer is not reading (" +
                                                               std::to_string(*overflowAt) + " bytes queued)"] {
            self->report(line);
        });
        close();
        return false;
    }
    if (startWriter) asio::co_spawn(strand_, writeLoop(shared_from_this()), [](std::exception_ptr) {});
    return true;
}

// Called on the strand before each partial write, with what is written so far.
struct FramedConnection::WriteProgress {
    FramedConnection* owner;
    std::size_t written = 0;

    // Asio calls this first with zero transferred and again after each partial write. Only an
    // increase refreshes the owner's clock, so a peer that takes nothing lets it grow old for
    // watchWrites. transfer_all then decides whether to go on, and an error ends the write.
    std::size_t operator()(const asio::error_code& error, std::size_t transferred) {
        if (transferred > written) {
            written = transferred;
            owner->lastWriteProgress_ = std::chrono::steady_clock::now();
        }
        return asio::transfer_all()(error, transferred);
    }
};

// The only place that writes to the socket, with one instance at a time thanks to writing_.
asio::awaitable<void> FramedConnection::writeLoop(Pointer self) {
    std::vector<std::vector<std::uint8_t>> batch;
    std::vector<asio::const_buffer> buffers;
    for (;;) {
        batch.clear();
        buffers.clear();
        std::size_t batchBytes = 0;
        {
            std::lock_guard lock(self->mutex_);
            // The empty queue is seen and writing_ cleared under one lock. A frame queued just
            // afterwards finds writing_ false and starts a new writer, so none is left stranded.
            if (self->closed_ || self->queue_.empty()) {
                self->writing_ = false;
                co_return;
            }
            // The first frame is taken whatever its size: one with the largest body exceeds
            // maxBodyBytes once its header is added and would otherwise never leave the queue.
            while (!self->queue_.empty() && batch.size() < maxBatchFrames &&
                   (batch.empty() || batchBytes + self->queue_.front().size() <= SyncFraming::maxBodyBytes)) {
                batchBytes += self->queue_.front().size();
                batch.push_back(std::move(self->queue_.front()));
                self->queue_.pop_front();
            }
        }
        // These buffers only point into batch, which must stay untouched until the write
        // completes.
        for (const auto& frame : batch) buffers.push_back(asio::buffer(frame));
        // Restarts the clock for each batch, so time spent idle before it does not count as a
        // stall.
        self->lastWriteProgress_ = std::chrono::steady_clock::now();
        if (!self->watchingWrites_) {
            self->watchingWrites_ = true;
            self->watchWrites();
        }
        WriteProgress noteProgress{self.get()};
        asio::error_code error;
        co_await asio::async_write(self->socket_, buffers, noteProgress,
                                   asio::redirect_error(asio::use_awaitable, error));
        bool room = false;
        {
            std::lock_guard lock(self->mutex_);
            // Bytes in flight count against the limits until their write ends, whether it
            // succeeded or failed.
            self->queuedBytes_ -= batchBytes;
            if (error) self->writing_ = false;
            room = self->queuedBytes_ < roomBytes;
        }
        if (room) self->wakeRoomWaiters();
        if (error) {
            self->close();
            co_return;
        }
    }
}

// closed_ is set at once, so sends fail from here on, whichever thread calls. The posted step
// holds the connection alive; closing the socket makes pending operations complete with errors,
// which lets the coroutines finish and drop their references.
void FramedConnection::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        // Takes off only the frames still queued. A batch being written has left the queue, and
        // the writer subtracts it itself.
        for (const auto& frame : queue_) queuedBytes_ -= frame.size();
        queue_.clear();
    }
    asio::post(strand_, [self = shared_from_this()] {
        asio::error_code ignored;
        self->connectTimer_.cancel();
        self->stallTimer_.cancel();
        self->wakeRoomWaiters();
        self->socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        self->socket_.close(ignored);
        if (self->callbacks_.onClosed) self->callbacks_.onClosed(self);
    });
}

void FramedConnection::wakeRoomWaiters() {
    // Cancelling leaves the expiry at its maximum, so later waiters wait again.
    roomTimer_.cancel();
}

asio::awaitable<void> FramedConnection::awaitRoom() {
    // Most of the time there is room: no trip to the strand for that.
    {
        std::lock_guard lock(mutex_);
        if (closed_ || queuedBytes_ < roomBytes) co_return;
    }
    // The wait runs on the strand, where the timer lives; the caller resumes on its own executor.
    auto wait = [self = shared_from_this()] { return waitForRoom(self); };
    co_await awaitOnStrand(strand_, std::move(wait));
}

// Every wake-up releases all waiters, so each checks the count again. Checking and starting the
// wait happen in one strand step, and wake-ups also come from the strand, so none can slip in
// between.
asio::awaitable<void> FramedConnection::waitForRoom(Pointer self) {
    for (;;) {
        {
            std::lock_guard lock(self->mutex_);
            if (self->closed_ || self->queuedBytes_ < roomBytes) co_return;
        }
        asio::error_code ignored;
        co_await self->roomTimer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

// Must not be called with mutex_ held, as that mutex is not recursive.
bool FramedConnection::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t FramedConnection::queuedBytes() const {
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

}  // namespace lanternfig
