/*
 * Turns local TCP connections into numbered tunnel streams and feeds the computer's frames back to
 * them. start opens a loopback listener, stores the session on the strand and spawns an accept
 * loop there; the loop hands each connection to accepted, which adopts it and queues its open
 * frame on the session's lane. Frames from the computer enter through handle and go to the base
 * class's receive, which does the checking. Session state is touched only on the strand, so the
 * public calls wrap their work in actor_.call, each holding a shared pointer to the forwarder
 * until it has run.
 */
#include "Sync/Tunnel/TunnelForwarder.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <limits>
#include <vector>

#include "Sync/Tunnel/TcpTunnelSocket.h"

namespace lanternfig {

std::shared_ptr<TunnelForwarder> TunnelForwarder::make(asio::any_io_executor executor, Send send, OnEnded onEnded,
                                                       Clock now, RoomFor roomFor) {
    return std::shared_ptr<TunnelForwarder>(new TunnelForwarder(std::move(executor), std::move(send),
                                                                std::move(onEnded), std::move(now),
                                                                std::move(roomFor)));
}

// Fits the phone's callbacks to the base class, whose Deliver also takes a phone id that is
// ignored here. Without a roomFor the base gets an empty Room, meaning no waiting, and not a
// lambda around an empty function, which would throw when called.
TunnelForwarder::TunnelForwarder(asio::any_io_executor executor, Send send, OnEnded onEnded, Clock now,
                                 RoomFor roomFor)
    : TunnelEnd(
          executor, Side::phone,
          [send = std::move(send)](std::string, TunnelFrame frame) -> asio::awaitable<void> {
              // Copied out first: in the call below the frame is moved from, and the order in
              // which arguments are evaluated is not fixed.
              const Uuid session = frame.session;
              return send(session, std::move(frame));
          },
          roomFor ? Room([roomFor = std::move(roomFor)](const TunnelSessionInfo& info) { return roomFor(info.id); })
                  : Room(),
          std::move(now)),
      onEnded_(std::move(onEnded)) {}

asio::awaitable<bool> TunnelForwarder::isActive(Uuid session) {
    auto operation = actor_.call([s = self(), session] { return s->find(session) != nullptr; });
    co_return co_await std::move(operation);
}

std::shared_ptr<asio::ip::tcp::acceptor> TunnelForwarder::listen(asio::any_io_executor executor,
                                                                 std::uint16_t preferred) {
    // Loopback only, so that only programs on the phone itself can connect.
    for (std::uint16_t candidate : {preferred, std::uint16_t{0}}) {
        // A new acceptor for each try, so nothing is left over from a failed one. If the preferred
        // port is taken, bind fails and the second round asks for port 0, which lets the system
        // choose a free one.
        auto listener = std::make_shared<asio::ip::tcp::acceptor>(executor);
        asio::error_code error;
        const asio::ip::tcp::endpoint at(asio::ip::address_v4::loopback(), candidate);
        listener->open(at.protocol(), error);
        if (!error) listener->set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
        if (!error) listener->bind(at, error);
        if (!error) listener->listen(asio::socket_base::max_listen_connections, error);
        if (!error) return listener;
        // With a preferred port of 0 the second round would only repeat the first.
        if (candidate == 0) break;
    }
    return nullptr;
}

asio::awaitable<std::uint16_t> TunnelForwarder::start(Uuid sessionID, std::uint16_t preferredPort,
                                                      Timestamp expiresAt) {
    auto listener = listen(executor_, preferredPort);
    if (!listener) throw ForwarderError(ForwarderError::Case::couldNotListen);
    // Read back from the socket, since after a bind to port 0 only the socket knows the real
    // number.
    const std::uint16_t port = listener->local_endpoint().port();
    auto operation = actor_.call([s = self(), sessionID, port, expiresAt, listener] {
        // A session started again under the same id replaces the old one, which has to leave the
        // map before the new one is stored under that key.
        if (auto* old = s->find(sessionID)) s->endSession(old->info.id);
        Session session;
        session.info.id = sessionID;
        session.info.port = port;
        session.info.expiresAt = expiresAt;
        session.listener = listener;
        s->addSession(std::move(session));
        // The loop takes a weak pointer, so waiting for connections does not keep the forwarder
        // alive. It runs on the strand, which is what lets accepted use the session directly.
        asio::co_spawn(s->actor_.strand(), acceptLoop(s, sessionID, listener), asio::detached);
    });
    co_await std::move(operation);
    co_return port;
}

asio::awaitable<void> TunnelForwarder::acceptLoop(std::weak_ptr<TunnelForwarder> weak, Uuid session,
                                                  std::shared_ptr<asio::ip::tcp::acceptor> listener) {
    for (;;) {
        asio::error_code error;
        auto connection = co_await listener->async_accept(asio::redirect_error(asio::use_awaitable, error));
        // The acceptor may be closed after an accept succeeded but before this coroutine resumes,
        // so is_open is checked as well as the error.
        if (!listener->is_open() || error == asio::error::operation_aborted) co_return;
        if (error) {
            // Out of descriptors and the like: the session lives on, taking
            // connections again when they can be had. Such an error comes
            // back at once on every try, so wait before the next.
            if (error != asio::error::connection_aborted) {
                asio::steady_timer pause(co_await asio::this_coro::executor, acceptRetryPause);
                asio::error_code ignored;
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            }
            continue;
        }
        // Locked only once there is a connection, and released at the end of each round, before
        // the next wait.
        auto self = weak.lock();
        if (!self) co_return;
        auto taking = self->accepted(session, std::move(connection));
        // The next accept starts only when this is done, so a wait for room in the lane also holds
        // back new connections.
        co_await std::move(taking);
    }
}

asio::awaitable<void> TunnelForwarder::accepted(Uuid sessionID, asio::ip::tcp::socket connection) {
    // Looked up by id, because the session may have ended while the connection was being accepted.
    Session* session = find(sessionID);
    if (!session || session->streams.size() >= maxStreamsPerSession ||
        session->highestStream == std::numeric_limits<std::uint32_t>::max()) {
        asio::error_code ignored;
        connection.close(ignored);  // uses no stream number
        co_return;
    }
    // The first connection gets 1, as highestStream starts at 0. The check above keeps the
    // addition from wrapping round to 0, which stands for the session itself.
    const std::uint32_t stream = session->highestStream + 1;
    auto socket = TcpTunnelSocket::accepted(std::move(connection), socketCallbacks(sessionID, stream));
    adoptStream(*session, stream, socket);
    // Numbered and queued at once: the stream's data, numbered later, always
    // follows it.
    TunnelFrame open{sessionID, stream, session->seq.number(stream), TunnelFrame::Op::open, {}};
    // Held by its own pointer: while send waits, other work on the strand may end the session, so
    // neither session nor anything in it may be used after the co_await.
    auto lane = session->lane;
    Outgoing item{{}, std::move(open), nullptr};
    co_await lane->send(std::move(item));
}

asio::awaitable<void> TunnelForwarder::handle(TunnelFrame frame) {
    // Filled with push_back because an initializer list would copy the frame and its payload.
    std::vector<TunnelFrame> one;
    one.push_back(std::move(frame));
    auto handling = handle(std::move(one));
    co_await std::move(handling);
}

asio::awaitable<void> TunnelForwarder::handle(std::vector<TunnelFrame> frames) {
    // Mutable so that receive can take the payloads out of the captured frames.
    auto operation = actor_.call([s = self(), frames = std::move(frames)]() mutable {
        for (auto& frame : frames) {
            // Looked up for each: an earlier frame may have ended the session.
            if (Session* session = s->findLive(frame.session)) s->receive(*session, frame);
        }
    });
    co_await std::move(operation);
}

asio::awaitable<void> TunnelForwarder::stop(Uuid session) {
    auto operation = actor_.call([s = self(), session] { s->endSession(session); });
    co_await std::move(operation);
}

asio::awaitable<void> TunnelForwarder::stopAll() {
    auto operation = actor_.call([s = self()] {
        // Ids are gathered first because endSession removes entries from sessions_, which would
        // break a loop running over the map.
        std::vector<Uuid> ids;
        for (const auto& [id, session] : s->sessions_) ids.push_back(id);
        for (const auto& id : ids) s->endSession(id);
    });
    // Completes once the sessions are removed; their last frames may still be on the way, and
    // onEnded follows those.
    co_await std::move(operation);
}

bool TunnelForwarder::admitData(Session& session, const TunnelFrame& frame) {
    // Only counts: this end has no byte limit, so it admits every in-order data frame.
    session.stats.bytesFromServer += static_cast<std::int64_t>(frame.payload.size());
    return true;
}

std::function<void()> TunnelForwarder::endedNotice(const Session& session) {
    // Captures copies of the callback and the id, not the session, which is already gone from the
    // map when the notice runs.
    return [onEnded = onEnded_, id = session.info.id] {
        if (onEnded) onEnded(id);
    };
}

}  // namespace lanternfig
