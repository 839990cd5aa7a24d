#include "Sync/Tunnel/TunnelEnd.h"

#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace lanternfig {

TunnelEnd::TunnelEnd(asio::any_io_executor executor, Side side, Deliver deliver, Room room, Clock now,
                     std::size_t egressCapacity)
    : actor_(executor),
      side_(side),
      now_(std::move(now)),
      egress_(executor,
              [deliver = std::move(deliver)](Outgoing item) { return carry(deliver, std::move(item)); },
              // Frames wait here, within the sender's bound, rather than in
              // the connection's queue.
              [room = std::move(room)](const Outgoing& item) { return awaitRoom(room, item); }, egressCapacity) {}

asio::awaitable<void> TunnelEnd::awaitRoom(const Room& room, const Outgoing& item) {
    if (room && item.frame) {
        auto waiting = room(item.phoneID, *item.frame);
        co_await std::move(waiting);
    }
}

asio::awaitable<void> TunnelEnd::carry(const Deliver& deliver, Outgoing item) {
    if (item.frame) {
        auto sending = deliver(std::move(item.phoneID), std::move(*item.frame));
        co_await std::move(sending);
    }
    if (item.afterSent) item.afterSent();
}

TunnelEnd::~TunnelEnd() {
    // Sockets still open belong to sessions nobody ended: close them so their
    // coroutines end too. The ordered sender finishes on its own.
    for (auto& [id, session] : sessions_) {
        if (session.timer) session.timer->cancel();
        for (auto& [number, stream] : session.streams) stream.socket->close();
        if (session.listener) {
            asio::error_code ignored;
            session.listener->close(ignored);
        }
    }
}

asio::awaitable<std::optional<TunnelStats>> TunnelEnd::stats(Uuid session) {
    auto self = shared_from_this();
    auto operation = actor_.call([self, session]() -> std::optional<TunnelStats> {
        if (auto* found = self->find(session)) return found->stats;
        return std::nullopt;
    });
    co_return co_await std::move(operation);
}

asio::awaitable<void> TunnelEnd::shutdown() {
    auto self = shared_from_this();
    auto operation = actor_.run([self]() -> asio::awaitable<void> {
        std::vector<Uuid> ids;
        for (const auto& [id, session] : self->sessions_) ids.push_back(id);
        for (const auto& id : ids) self->endSession(id);
        // Let the session closes take their places in the queue, queue an
        // empty item behind them, then end the queue: all of them still go.
        co_await asio::post(self->actor_.strand(), asio::use_awaitable);
        Outgoing last;
        co_await self->egress_.send(std::move(last));
        self->egress_.finish();
    });
    co_await std::move(operation);
}

TunnelEnd::Session* TunnelEnd::find(Uuid id) {
    auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : &found->second;
}

void TunnelEnd::addSession(Session session) {
    double delay = session.info.expiresAt - now_();
    if (!(delay > 0)) delay = 0;
    const Uuid id = session.info.id;
    std::weak_ptr<TunnelEnd> weak = weak_from_this();
    session.timer = CancellableTask::spawn(actor_.strand(), [weak, id, delay]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor,
                                 std::chrono::nanoseconds(static_cast<std::int64_t>(std::floor(delay * 1e9))));
        asio::error_code ignored;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        if (auto self = weak.lock()) self->endSession(id);
    });
    sessions_.insert_or_assign(id, std::move(session));
}

TunnelSocket::Callbacks TunnelEnd::socketCallbacks(Uuid session, std::uint32_t stream) {
    std::weak_ptr<TunnelEnd> weak = weak_from_this();
    TunnelSocket::Callbacks callbacks;
    callbacks.onData = [weak, session, stream](Bytes bytes) -> asio::awaitable<void> {
        auto self = weak.lock();
        if (!self) co_return;
        auto operation = self->actor_.run([self, session, stream, bytes = std::move(bytes)]() mutable {
            return self->fromSocket(session, stream, std::move(bytes));
        });
        co_await std::move(operation);
    };
    callbacks.onWritten = [weak, session, stream](std::size_t bytes) {
        if (auto self = weak.lock()) {
            self->actor_.post([self, session, stream, bytes] { self->written(session, stream, bytes); });
        }
    };
    callbacks.onClosed = [weak, session, stream] {
        if (auto self = weak.lock()) {
            self->actor_.post([self, session, stream] { self->closeStream(session, stream, true); });
        }
    };
    return callbacks;
}

void TunnelEnd::adoptStream(Session& session, std::uint32_t stream, std::shared_ptr<TunnelSocket> socket) {
    Stream entry;
    entry.socket = std::move(socket);
    entry.creditWake = std::make_shared<asio::steady_timer>(actor_.strand(), asio::steady_timer::time_point::max());
    session.streams.insert_or_assign(stream, std::move(entry));
    session.highestStream = std::max(session.highestStream, stream);
    session.stats.connections += 1;
    session.stats.openConnections = static_cast<std::int64_t>(session.streams.size());
}

asio::awaitable<void> TunnelEnd::fromSocket(Uuid sessionID, std::uint32_t streamNumber, Bytes bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t length = std::min(TunnelFrame::maxPayload, bytes.size() - offset);
        // Wait for the peer to make room for this piece.
        for (;;) {
            Session* session = find(sessionID);
            if (!session) co_return;
            auto stream = session->streams.find(streamNumber);
            if (stream == session->streams.end()) co_return;
            if (stream->second.credit >= static_cast<std::int64_t>(length)) break;
            auto wake = stream->second.creditWake;
            wake->expires_at(asio::steady_timer::time_point::max());
            asio::error_code woken;
            co_await wake->async_wait(asio::redirect_error(asio::use_awaitable, woken));
        }
        Session& session = *find(sessionID);
        auto& stream = session.streams.at(streamNumber);
        stream.credit -= static_cast<std::int64_t>(length);
        if (side_ == Side::computer) {
            session.stats.bytesFromServer += static_cast<std::int64_t>(length);
        } else {
            session.stats.bytesToServer += static_cast<std::int64_t>(length);
        }
        TunnelFrame frame{sessionID, streamNumber, session.seq.number(streamNumber), TunnelFrame::Op::data,
                          Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                bytes.begin() + static_cast<std::ptrdiff_t>(offset + length))};
        offset += length;
        // Numbered and queued with no wait in between, so the peer sees the
        // numbers in order; the wait for room comes after.
        Outgoing item{session.info.phoneID, std::move(frame), nullptr};
        co_await egress_.send(std::move(item));
    }
}

void TunnelEnd::written(Uuid sessionID, std::uint32_t streamNumber, std::size_t bytes) {
    Session* session = find(sessionID);
    if (!session) return;
    auto stream = session->streams.find(streamNumber);
    if (stream == session->streams.end()) return;
    stream->second.unwritten -= static_cast<std::int64_t>(bytes);
    stream->second.unacked += static_cast<std::int64_t>(bytes);
    if (stream->second.unacked < ackThreshold) return;
    const auto acked = static_cast<std::uint64_t>(stream->second.unacked);
    stream->second.unacked = 0;
    // Numbered when it is queued, in its own task: a data frame of the same
    // stream may be numbered and queued in between.
    actor_.spawn([self = shared_from_this(), sessionID, streamNumber, acked]() -> asio::awaitable<void> {
        Session* session = self->find(sessionID);
        if (!session || !session->streams.contains(streamNumber)) co_return;
        auto frame = TunnelFrame::ack(sessionID, streamNumber, session->seq.number(streamNumber), acked);
        Outgoing item{session->info.phoneID, std::move(frame), nullptr};
        co_await self->egress_.send(std::move(item));
    });
}

void TunnelEnd::acknowledged(Session& session, std::uint32_t streamNumber, std::uint64_t bytes) {
    auto stream = session.streams.find(streamNumber);
    if (stream == session.streams.end()) return;
    // More than was ever sent would let a confused peer lift the window for good.
    stream->second.credit = std::min<std::int64_t>(
        streamWindow, stream->second.credit + static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, streamWindow)));
    wake(stream->second);
}

void TunnelEnd::wake(Stream& stream) {
    if (stream.creditWake) stream.creditWake->cancel();
}

bool TunnelEnd::receive(Session& session, TunnelFrame& frame) {
    const Uuid sessionID = session.info.id;
    if (frame.stream == 0) {
        if (frame.op == TunnelFrame::Op::close) endSession(sessionID);
        return false;
    }
    const bool open = session.streams.contains(frame.stream);
    if (!open && !session.seq.expected.contains(frame.stream) && frame.stream <= session.highestStream) {
        // A stream number already used in this session: its open (or first
        // frame) again is a replay and must not start it anew.
        if (frame.seq != 0) session.stats.droppedGaps += 1;
        return false;
    }
    const auto verdict = session.seq.check(frame.stream, frame.seq);
    switch (verdict) {
        case SequenceTracker::Verdict::duplicate: return false;
        case SequenceTracker::Verdict::gap:
            session.stats.droppedGaps += 1;
            if (!open) {
                // A new stream's first frame is missing (its open, or data the
                // open came ahead of): it must not start later without it, and
                // the peer's end of it is told to close rather than wait.
                session.highestStream = std::max(session.highestStream, frame.stream);
                sendLater(Outgoing{session.info.phoneID,
                                   TunnelFrame{sessionID, frame.stream, session.seq.number(frame.stream),
                                               TunnelFrame::Op::close, {}},
                                   nullptr});
            }
            closeStream(sessionID, frame.stream, true);
            break;
        case SequenceTracker::Verdict::inOrder:
            switch (frame.op) {
                case TunnelFrame::Op::open: openStream(session, frame); break;
                case TunnelFrame::Op::data:
                    if (admitData(session, frame)) forwardData(session, frame);
                    break;
                case TunnelFrame::Op::close: closeStream(sessionID, frame.stream, false); break;
                case TunnelFrame::Op::ack:
                    if (auto bytes = frame.ackedBytes()) acknowledged(session, frame.stream, *bytes);
                    break;
            }
            break;
    }
    // Entries for streams that are not open would only pile up.
    if (Session* still = find(sessionID); still && !still->streams.contains(frame.stream)) {
        still->seq.forget(frame.stream);
    }
    return verdict == SequenceTracker::Verdict::inOrder;
}

void TunnelEnd::openStream(Session&, const TunnelFrame&) {}

void TunnelEnd::forwardData(Session& session, TunnelFrame& frame) {
    auto stream = session.streams.find(frame.stream);
    if (stream == session.streams.end() || frame.payload.empty()) return;
    stream->second.unwritten += static_cast<std::int64_t>(frame.payload.size());
    if (stream->second.unwritten > streamWindow) {
        // The peer ignores the window: it would make us hold without bound.
        closeStream(session.info.id, frame.stream, true);
        return;
    }
    stream->second.socket->send(std::move(frame.payload));
}

void TunnelEnd::closeStream(Uuid sessionID, std::uint32_t streamNumber, bool tellPeer) {
    Session* session = find(sessionID);
    if (!session) return;
    auto found = session->streams.find(streamNumber);
    const bool wasOpen = found != session->streams.end();
    if (wasOpen) {
        Stream stream = std::move(found->second);
        session->streams.erase(found);
        if (tellPeer) {
            stream.socket->close();
        } else {
            stream.socket->closeAfterFlushing();
        }
        wake(stream);
    }
    const std::uint64_t seq = session->seq.number(streamNumber);
    session->seq.forget(streamNumber);
    session->stats.openConnections = static_cast<std::int64_t>(session->streams.size());
    if (tellPeer && wasOpen) {
        sendLater(Outgoing{session->info.phoneID, TunnelFrame{sessionID, streamNumber, seq, TunnelFrame::Op::close, {}},
                           nullptr});
    }
}

void TunnelEnd::endSession(Uuid sessionID) {
    auto found = sessions_.find(sessionID);
    if (found == sessions_.end()) return;
    Session session = std::move(found->second);
    sessions_.erase(found);
    if (session.timer) session.timer->cancel();
    if (session.listener) {
        asio::error_code ignored;
        session.listener->close(ignored);
    }
    for (auto& [number, stream] : session.streams) {
        stream.socket->close();
        wake(stream);
    }
    sendLater(Outgoing{session.info.phoneID, TunnelFrame{sessionID, 0, 0, TunnelFrame::Op::close, {}},
                       endedNotice(session)});
}

void TunnelEnd::sendLater(Outgoing item) {
    // Queued from a task of its own, already numbered: only for frames after
    // which nothing more of their stream (or session) is numbered, a stream's
    // close and the session's.
    actor_.spawn([self = shared_from_this(), item = std::move(item)]() mutable -> asio::awaitable<void> {
        co_await self->egress_.send(std::move(item));
    });
}

}  // namespace lanternfig
