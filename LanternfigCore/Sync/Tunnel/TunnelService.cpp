/*
 * Keeps the computer's tunnel sessions and connects each stream that a phone opens to the shared
 * server's port. The public coroutines wrap their work in a closure, hand it to actor_ and await
 * its result, so the session map is read and changed inside those closures. Frames go through
 * handle, which finds the live session, checks the sending phone and passes the frame to receive.
 * openStream, admitData and endedNotice supply the computer's own part of the behaviour shared
 * through TunnelEnd. The service must be owned by a shared_ptr, which make provides, because every
 * closure takes a reference through self().
 */
#include "Sync/Tunnel/TunnelService.h"

#include <algorithm>

#include "Sync/Tunnel/TcpTunnelSocket.h"

namespace lanternfig {

std::shared_ptr<TunnelService> TunnelService::make(asio::any_io_executor executor, Send send,
                                                   OnSessionClosed onSessionClosed, Clock now, MakeSocket makeSocket,
                                                   RoomFor roomFor) {
    // The constructor is private, so std::make_shared could not call it; new is used from inside
    // the class instead.
    return std::shared_ptr<TunnelService>(new TunnelService(std::move(executor), std::move(send),
                                                            std::move(onSessionClosed), std::move(now),
                                                            std::move(makeSocket), std::move(roomFor)));
}

// Adapts roomFor, which takes a phone id, to the session info that the base passes. An empty
// roomFor has to become an empty Room: a lambda around it would count as set and throw
// std::bad_function_call when called.
TunnelService::TunnelService(asio::any_io_executor executor, Send send, OnSessionClosed onSessionClosed, Clock now,
                             MakeSocket makeSocket, RoomFor roomFor)
    : TunnelEnd(executor, Side::computer, std::move(send),
                roomFor ? Room([roomFor = std::move(roomFor)](const SessionInfo& info) { return roomFor(info.phoneID); })
                        : Room(),
                std::move(now)),
      onClosed_(std::move(onSessionClosed)),
      makeSocket_(std::move(makeSocket)) {
    if (!makeSocket_) {
        makeSocket_ = [executor](std::uint16_t port, TunnelSocket::Callbacks callbacks) {
            return TcpTunnelSocket::connectingToLoopbackPort(executor, port, std::move(callbacks));
        };
    }
}

asio::awaitable<std::vector<TunnelService::SessionInfo>> TunnelService::active() {
    // The closure holds a shared_ptr to the service, which keeps it alive until the work has run.
    auto operation = actor_.call([s = self()] {
        std::vector<SessionInfo> infos;
        for (const auto& [id, session] : s->sessions_) infos.push_back(session.info);
        // Sessions with the same expiry keep the map's order.
        std::stable_sort(infos.begin(), infos.end(),
                         [](const SessionInfo& a, const SessionInfo& b) { return a.expiresAt < b.expiresAt; });
        return infos;
    });
    co_return co_await std::move(operation);
}

asio::awaitable<std::size_t> TunnelService::activeCount(std::string phoneID) {
    auto operation = actor_.call([s = self(), phoneID = std::move(phoneID)] {
        return static_cast<std::size_t>(std::count_if(s->sessions_.begin(), s->sessions_.end(),
                                                      [&](const auto& entry) { return entry.second.info.phoneID == phoneID; }));
    });
    co_return co_await std::move(operation);
}

asio::awaitable<void> TunnelService::open(SessionInfo info) {
    auto operation = actor_.call([s = self(), info = std::move(info)] {
        Session session;
        session.info = info;
        s->addSession(std::move(session));
    });
    co_await std::move(operation);
}

asio::awaitable<void> TunnelService::close(Uuid session) {
    auto operation = actor_.call([s = self(), session] { s->endSession(session); });
    co_await std::move(operation);
}

// Gathers the ids first, so endSession never runs while the loop still holds an iterator into
// sessions_. Callers run this inside an actor_ closure.
void TunnelService::closeWhere(const std::function<bool(const SessionInfo&)>& doomed) {
    std::vector<Uuid> ids;
    for (const auto& [id, session] : sessions_) {
        if (doomed(session.info)) ids.push_back(id);
    }
    for (const auto& id : ids) endSession(id);
}

asio::awaitable<void> TunnelService::closeAll(std::string phoneID) {
    auto operation = actor_.call([s = self(), phoneID = std::move(phoneID)] {
        s->closeWhere([&](const SessionInfo& info) { return info.phoneID == phoneID; });
    });
    co_await std::move(operation);
}

asio::awaitable<void> TunnelService::closeAll() {
    auto operation = actor_.call([s = self()] { s->closeWhere([](const SessionInfo&) { return true; }); });
    co_await std::move(operation);
}

asio::awaitable<void> TunnelService::close(std::function<bool(const SessionInfo&)> keep) {
    auto operation = actor_.call([s = self(), keep = std::move(keep)] {
        // The test is turned round here: closeWhere ends what its predicate accepts, while keep
        // accepts what stays.
        s->closeWhere([&](const SessionInfo& info) { return !keep(info); });
    });
    co_await std::move(operation);
}

asio::awaitable<bool> TunnelService::handle(TunnelFrame frame, std::string from) {
    std::vector<TunnelFrame> one;
    one.push_back(std::move(frame));
    auto handling = handle(std::move(one), std::move(from));
    const auto inSequence = co_await std::move(handling);
    // The batch form gives one answer per frame, so a batch of one has a front.
    co_return inSequence.front();
}

asio::awaitable<std::vector<bool>> TunnelService::handle(std::vector<TunnelFrame> frames, std::string from) {
    auto operation = actor_.call([s = self(), frames = std::move(frames), from = std::move(from)]() mutable {
        std::vector<bool> inSequence;
        inSequence.reserve(frames.size());
        for (auto& frame : frames) {
            // Looked up for each: an earlier frame may have ended the session.
            Session* session = s->findLive(frame.session);
            // The tests run left to right: a frame with no live session, or from a phone that does
            // not own it, answers false without reaching receive, so it cannot alter that session.
            inSequence.push_back(session && session->info.phoneID == from && s->receive(*session, frame));
        }
        return inSequence;
    });
    co_return co_await std::move(operation);
}

void TunnelService::openStream(Session& session, const TunnelFrame& frame) {
    if (session.streams.contains(frame.stream) || frame.stream < session.highestStream ||
        session.streams.size() >= maxStreamsPerSession) {
        // Ends a live stream of that number and tells the phone; a stream
        // that is not open only remembers its number is spent.
        session.highestStream = std::max(session.highestStream, frame.stream);
        closeStream(session.info.id, frame.stream, true);
        return;
    }
    // The callbacks are made from the session id and stream number, not from a reference to the
    // session.
    auto socket = makeSocket_(session.info.port, socketCallbacks(session.info.id, frame.stream));
    adoptStream(session, frame.stream, std::move(socket));
}

bool TunnelService::admitData(Session& session, const TunnelFrame& frame) {
    const auto length = static_cast<std::int64_t>(frame.payload.size());
    session.bytesFromPhone += length;
    session.stats.bytesToServer += length;
    // The limit covers all streams of the session together, and the bytes are counted before the
    // test. A total of exactly 1'073'741'824 passes; one byte more ends the session, which is not
    // touched afterwards.
    if (session.bytesFromPhone > maxBytesPerSession) {
        endSession(session.info.id);
        return false;
    }
    return true;
}

std::function<void()> TunnelService::endedNotice(const Session& session) {
    // Copies the callback and the info, so the notice needs neither the session nor the service
    // when it runs.
    return [onClosed = onClosed_, info = session.info] {
        if (onClosed) onClosed(info);
    };
}

}  // namespace lanternfig
