/*
 * Carries the TCP streams of tunnel sessions as numbered frames between local sockets and the
 * peer. Bytes read locally pass through fromSocket into the session's lane, which hands each frame
 * to deliver_. Frames from the peer enter at receive, which checks their order and then opens,
 * feeds or closes a stream. Sessions and byte counts belong to the work run through actor_, while
 * lanes_ has a mutex of its own. held_ counts bytes given to sockets but not yet written, and a
 * stream's share must leave it exactly once, however the stream ends.
 */
#include "Sync/Tunnel/TunnelEnd.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "Support/MemoryReturn.h"

namespace lanternfig {

TunnelEnd::TunnelEnd(asio::any_io_executor executor, Side side, Deliver deliver, Room room, Clock now)
    : executor_(executor),
      actor_(executor),
      side_(side),
      now_(std::move(now)),
      deliver_(std::move(deliver)),
      room_(std::move(room)) {}

// The reference points at the copy of deliver_ captured by the lane's function, so that function
// has to outlive this coroutine. afterSent runs once the delivery has completed, or at once for an
// item without a frame.
asio::awaitable<void> TunnelEnd::carry(const Deliver& deliver, Outgoing item) {
    if (item.frame) {
        auto sending = deliver(std::move(item.phoneID), std::move(*item.frame));
        co_await std::move(sending);
    }
    if (item.afterSent) item.afterSent();
}

std::shared_ptr<TunnelEnd::Lane> TunnelEnd::makeLane(const TunnelSessionInfo& info) {
    Lane::RoomOperation room;
    if (room_) {
        // Frames wait here, within the lane's bound, rather than in the
        // connection's queue; each session waits for its own peer only.
        room = [wait = room_, info](const Outgoing&) { return wait(info); };
    }
    auto lane = std::make_shared<Lane>(
        executor_, [deliver = deliver_](Outgoing item) { return carry(deliver, std::move(item)); }, std::move(room),
        laneCapacity);
    std::lock_guard lock(lanesMutex_);
    // Lanes of ended sessions stay listed until they have drained, so that waitUntilSent can still
    // find them; they are cleared out here, when the next lane is made.
    std::erase_if(lanes_, [](const auto& old) { return old->drained(); });
    lanes_.push_back(lane);
    return lane;
}

void TunnelEnd::waitUntilSent() const {
    std::vector<std::shared_ptr<Lane>> lanes;
    {
        // The list is copied so that the mutex is not held during the waits, which would block
        // makeLane. Lanes made after the copy are not waited for.
        std::lock_guard lock(lanesMutex_);
        lanes = lanes_;
    }
    for (const auto& lane : lanes) lane->waitUntilDrained();
}

// Closes what the session owns but leaves held_ alone; endSession takes the unwritten bytes off
// afterwards.
void TunnelEnd::closeAll(Session& session) {
    if (session.timer) session.timer->cancel();
    if (session.listener) {
        asio::error_code ignored;
        session.listener->close(ignored);
    }
    for (auto& [number, stream] : session.streams) stream.socket->close();
    for (auto& [number, stream] : session.flushing) stream.socket->close();
}

TunnelEnd::~TunnelEnd() {
    // Sockets still open belong to sessions nobody ended: close them so their
    // coroutines end too. The lanes finish as they are released.
    for (auto& [id, session] : sessions_) closeAll(session);
}

asio::awaitable<std::optional<TunnelStats>> TunnelEnd::stats(Uuid session) {
    auto self = shared_from_this();
    auto operation = actor_.call([self, session]() -> std::optional<TunnelStats> {
        // An ended session has been erased along with its stats, so the answer for it is empty, as
        // for an unknown id.
        if (auto* found = self->find(session)) return found->stats;
        return std::nullopt;
    });
    co_return co_await std::move(operation);
}

asio::awaitable<std::int64_t> TunnelEnd::heldBytes() {
    auto operation = actor_.call([self = shared_from_this()] { return self->held_; });
    co_return co_await std::move(operation);
}

asio::awaitable<void> TunnelEnd::shutdown() {
    auto operation = actor_.call([self = shared_from_this()] {
        // The ids are gathered first because endSession erases from sessions_, which would
        // invalidate the iterator of a loop over it.
        std::vector<Uuid> ids;
        for (const auto& [id, session] : self->sessions_) ids.push_back(id);
        for (const auto& id : ids) self->endSession(id);
    });
    co_await std::move(operation);
}

TunnelEnd::Session* TunnelEnd::find(Uuid id) {
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : &found->second;
}

// A session stays in the map until its timer has run, so find may still return one that has
// expired. This does not: a session whose expiresAt equals the current time is already over.
TunnelEnd::Session* TunnelEnd::findLive(Uuid id) {
    Session* session = find(id);
    return session && session->info.expiresAt > now_() ? session : nullptr;
}

void TunnelEnd::addSession(Session session) {
    double delay = session.info.expiresAt - now_();
    // Written as a negation so that a NaN delay becomes 0 too, as does a session that has already
    // expired. The delay is in seconds: 1.5 becomes 1500000000 nanoseconds below.
    if (!(delay > 0)) delay = 0;
    const Uuid id = session.info.id;
    std::weak_ptr<TunnelEnd> weak = weak_from_this();
    // The weak pointer keeps a waiting timer from holding this object alive. The task runs on the
    // actor's strand, so it may call endSession directly.
    session.timer = CancellableTask::spawn(actor_.strand(), [weak, id, delay]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor,
                                 std::chrono::nanoseconds(static_cast<std::int64_t>(std::floor(delay * 1e9))));
        asio::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (auto self = weak.lock()) self->endSession(id);
    });
    session.lane = makeLane(session.info);
    sessions_.insert_or_assign(id, std::move(session));
}

TunnelSocket::Callbacks TunnelEnd::socketCallbacks(Uuid session, std::uint32_t stream) {
    // The sockets are owned by sessions_ and hold these callbacks, so a strong pointer here would
    // form a cycle. The session and stream are named by number and looked up when the work runs,
    // since either may be gone by then.
    std::weak_ptr<TunnelEnd> weak = weak_from_this();
    TunnelSocket::Callbacks callbacks;
    callbacks.onData = [weak, session, stream](ByteView bytes) -> asio::awaitable<void> {
        auto self = weak.lock();
        if (!self) co_return;
        // The bytes live until this completes: the socket waits for it.
        auto operation = self->actor_.run([self, session, stream, bytes] {
            return self->fromSocket(session, stream, bytes);
        });
        // The socket's read loop waits for this in turn, so a full lane reaches all the way back
        // to the local connection.
        co_await std::move(operation);
    };
    callbacks.onWritten = [weak, session, stream](std::size_t bytes) {
        if (auto self = weak.lock()) {
            self->actor_.post([self, session, stream, bytes] { self->written(session, stream, bytes); });
        }
    };
    callbacks.onClosed = [weak, session, stream] {
        if (auto self = weak.lock()) {
            self->actor_.post([self, session, stream] { self->socketClosed(session, stream); });
        }
    };
    return callbacks;
}

void TunnelEnd::adoptStream(Session& session, std::uint32_t stream, std::shared_ptr<TunnelSocket> socket) {
    session.streams.insert_or_assign(stream, Stream{std::move(socket), 0});
    // This mark never falls, even after the stream closes; receive uses it to recognise numbers
    // that were already used.
    session.highestStream = std::max(session.highestStream, stream);
    session.stats.connections += 1;
    session.stats.openConnections = static_cast<std::int64_t>(session.streams.size());
}

asio::awaitable<void> TunnelEnd::fromSocket(Uuid sessionID, std::uint32_t streamNumber, ByteView bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // Looked up anew on each round, because the session or stream may have ended while the
        // last send waited. Input two and a half times maxPayload long leaves as three frames, the
        // last one half full.
        Session* session = find(sessionID);
        if (!session || !session->streams.contains(streamNumber)) co_return;
        const std::size_t length = std::min(TunnelFrame::maxPayload, bytes.size() - offset);
        // The computer's sockets face the server and the phone's face its clients, so the same
        // read counts in opposite directions.
        if (side_ == Side::computer) {
            session->stats.bytesFromServer += static_cast<std::int64_t>(length);
        } else {
            session->stats.bytesToServer += static_cast<std::int64_t>(length);
        }
        TunnelFrame frame{sessionID, streamNumber, session->seq.number(streamNumber), TunnelFrame::Op::data,
                          Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(offset + length))};
        offset += length;
        // Numbered and queued with no wait in between, so the peer sees the
        // numbers in order. While the lane is full the socket reads no more.
        auto lane = session->lane;
        Outgoing item{session->info.phoneID, std::move(frame), nullptr};
        // The local lane pointer keeps the lane alive if the session ends during this wait; the
        // session pointer must not be used after it.
        co_await lane->send(std::move(item));
    }
}

void TunnelEnd::written(Uuid sessionID, std::uint32_t streamNumber, std::size_t bytes) {
    Session* session = find(sessionID);
    if (!session) return;
    Stream* stream = nullptr;
    if (auto open = session->streams.find(streamNumber); open != session->streams.end()) {
        stream = &open->second;
    } else if (auto closing = session->flushing.find(streamNumber); closing != session->flushing.end()) {
        stream = &closing->second;
    } else {
        return;  // its bytes were given up when it closed
    }
    // Capped so that neither count can go below zero, and taken off both alike, so held_ stays the
    // sum of the streams' unwritten bytes.
    const auto count = std::min(stream->unwritten, static_cast<std::int64_t>(bytes));
    stream->unwritten -= count;
    held_ -= count;
    heldFell();
}

void TunnelEnd::heldFell() {
    // Small drops add up, since the peak stays put until they reach releaseStep. If the step were
    // 10, a peak of 25 with 18 held would do nothing; at 15 held, 10 is reported and 15 becomes
    // the new peak.
    if (heldPeak_ - held_ < releaseStep) return;
    MemoryReturn::released(static_cast<std::size_t>(heldPeak_ - held_));
    heldPeak_ = held_;
}

void TunnelEnd::socketClosed(Uuid sessionID, std::uint32_t streamNumber) {
    Session* session = find(sessionID);
    if (!session) return;
    // The peer has already closed a flushing stream, so it is told nothing; whatever was not
    // written is given up.
    if (auto closing = session->flushing.find(streamNumber); closing != session->flushing.end()) {
        held_ -= closing->second.unwritten;
        session->flushing.erase(closing);
        heldFell();
        return;
    }
    // When closeStream itself closed the socket, the stream is no longer open by now and this call
    // sends no second close frame.
    closeStream(sessionID, streamNumber, true);
}

bool TunnelEnd::receive(Session& session, TunnelFrame& frame) {
    const Uuid sessionID = session.info.id;
    // Stream 0 stands for the session itself, and of its frames only a close has an effect.
    if (frame.stream == 0) {
        if (frame.op == TunnelFrame::Op::close) endSession(sessionID);
        return false;
    }
    if (side_ == Side::phone && frame.stream > session.highestStream) {
        // Only the phone opens streams: the computer cannot speak of one
        // that was never opened here.
        return false;
    }
    const bool open = session.streams.contains(frame.stream);
    // If the highest stream is 5 and stream 3 has closed, a frame for 3 numbered 0 is dropped
    // silently, while one numbered 7 also counts as a dropped gap.
    if (!open && !session.seq.expected.contains(frame.stream) && frame.stream <= session.highestStream) {
        // A stream number already used in this session: its open (or first
        // frame) again is a replay and must not start it anew.
        if (frame.seq != 0) session.stats.droppedGaps += 1;
        return false;
    }
    bool inSequence = false;
    switch (session.seq.check(frame.stream, frame.seq)) {
        case SequenceTracker::Verdict::duplicate: return false;
        case SequenceTracker::Verdict::gap:
            session.stats.droppedGaps += 1;
            if (!open) {
                // (The computer's end only.) A new stream's first frame is
                // missing (its open, or data the open came ahead of): it must
                // not start later without it, and the phone's end of it is
                // told to close rather than wait.
                session.highestStream = std::max(session.highestStream, frame.stream);
                sendLater(session, Outgoing{session.info.phoneID,
                                            TunnelFrame{sessionID, frame.stream, session.seq.number(frame.stream),
                                                        TunnelFrame::Op::close, {}},
                                            nullptr});
            }
            // For an open stream this sends the close frame. For the new stream above it finds
            // nothing open, so the peer gets just one.
            closeStream(sessionID, frame.stream, true);
            break;
        case SequenceTracker::Verdict::inOrder:
            inSequence = true;
            switch (frame.op) {
                case TunnelFrame::Op::open: openStream(session, frame); break;
                case TunnelFrame::Op::data:
                    if (admitData(session, frame)) forwardData(session, frame);
                    break;
                // The peer closed its end, so bytes already received are still flushed to the
                // socket and no close goes back.
                case TunnelFrame::Op::close: closeStream(sessionID, frame.stream, false); break;
            }
            break;
    }
    // Entries for streams that are not open would only pile up.
    if (Session* still = find(sessionID); still && !still->streams.contains(frame.stream)) {
        still->seq.forget(frame.stream);
    }
    return inSequence;
}

void TunnelEnd::openStream(Session&, const TunnelFrame&) {}

void TunnelEnd::forwardData(Session& session, TunnelFrame& frame) {
    auto stream = session.streams.find(frame.stream);
    if (stream == session.streams.end() || frame.payload.empty()) return;
    const auto length = static_cast<std::int64_t>(frame.payload.size());
    // Counted before the limit is tested, because closeStream takes the stream's whole count off
    // held_. With a limit of 100, 90 unwritten and a frame of 20, all 110 are taken off although
    // the 20 were never sent; exactly 100 would be allowed.
    stream->second.unwritten += length;
    held_ += length;
    heldPeak_ = std::max(heldPeak_, held_);
    if (stream->second.unwritten > maxUnwrittenPerStream) {
        // The local connection is not reading, and the peer cannot be asked
        // to wait: end this stream rather than hold without bound.
        closeStream(session.info.id, frame.stream, true);
        return;
    }
    stream->second.socket->send(std::move(frame.payload));
    // Ending one stream is enough if held_ was within the limit before this frame: the largest
    // holder has at least as many bytes as this stream, and so at least as many as the frame
    // added.
    if (held_ > maxUnwrittenTotal) endLargestHolder();
}

void TunnelEnd::endLargestHolder() {
    Session* owner = nullptr;
    std::map<std::uint32_t, Stream>* holders = nullptr;
    std::map<std::uint32_t, Stream>::iterator largest;
    for (auto& [id, session] : sessions_) {
        for (auto* streams : {&session.streams, &session.flushing}) {
            for (auto it = streams->begin(); it != streams->end(); ++it) {
                // The iterator is compared only once holders is set, as it points nowhere before
                // that. On a tie the first stream found stays chosen.
                if (!holders || it->second.unwritten > largest->second.unwritten) {
                    owner = &session;
                    holders = streams;
                    largest = it;
                }
            }
        }
    }
    if (!holders) return;
    if (holders == &owner->streams) {
        closeStream(owner->info.id, largest->first, true);
        return;
    }
    // A flushing stream was closed by the peer, so it is dropped without a frame. It is erased
    // here, so the socket's later onClosed cannot take its bytes off a second time.
    largest->second.socket->close();
    held_ -= largest->second.unwritten;
    owner->flushing.erase(largest);
    heldFell();
}

void TunnelEnd::closeStream(Uuid sessionID, std::uint32_t streamNumber, bool tellPeer) {
    Session* session = find(sessionID);
    if (!session) return;
    auto found = session->streams.find(streamNumber);
    const bool wasOpen = found != session->streams.end();
    if (wasOpen) {
        // Moved out before the erase, so that the socket outlives its map entry and can still be
        // closed or handed to flushing.
        Stream stream = std::move(found->second);
        session->streams.erase(found);
        if (tellPeer) {
            stream.socket->close();
            held_ -= stream.unwritten;
        } else {
            // Still counted until written: a program that stopped reading
            // holds these bytes as much as those of an open stream.
            stream.socket->closeAfterFlushing();
            if (stream.unwritten > 0) session->flushing.insert_or_assign(streamNumber, std::move(stream));
        }
    }
    heldFell();
    // Taken before forget, which would restart the count at 0: after frames 0, 1 and 2 the close
    // must be 3, or the peer would see a duplicate. For a stream that was not open, forget also
    // removes the entry this call creates.
    const std::uint64_t seq = session->seq.number(streamNumber);
    session->seq.forget(streamNumber);
    session->stats.openConnections = static_cast<std::int64_t>(session->streams.size());
    if (tellPeer && wasOpen) {
        sendLater(*session, Outgoing{session->info.phoneID,
                                     TunnelFrame{sessionID, streamNumber, seq, TunnelFrame::Op::close, {}}, nullptr});
    }
}

void TunnelEnd::endSession(Uuid sessionID) {
    auto found = sessions_.find(sessionID);
    if (found == sessions_.end()) return;
    // Taken out of the map first, so a second call for the same id, or a late callback from one of
    // the sockets, finds no session and does nothing.
    Session session = std::move(found->second);
    sessions_.erase(found);
    closeAll(session);
    for (const auto* streams : {&session.streams, &session.flushing}) {
        for (const auto& [number, stream] : *streams) held_ -= stream.unwritten;
    }
    heldFell();
    // The session's own close is stream 0 with number 0, outside any stream's numbering. The
    // notice runs only after that frame has been delivered.
    sendLater(session, Outgoing{session.info.phoneID, TunnelFrame{sessionID, 0, 0, TunnelFrame::Op::close, {}},
                                endedNotice(session)},
              true);
}

void TunnelEnd::sendLater(const Session& session, Outgoing item, bool last) {
    // Only for frames after which nothing more of their stream (or session)
    // is numbered, a stream's close and the session's: other frames may be
    // numbered and queued before this task runs.
    actor_.spawn([lane = session.lane, item = std::move(item), last]() mutable -> asio::awaitable<void> {
        co_await lane->send(std::move(item));
        if (last) lane->finish();
    });
}

}  // namespace lanternfig
