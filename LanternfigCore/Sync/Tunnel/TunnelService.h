#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sync/Tunnel/TunnelEnd.h"

namespace lanternfig {

// The computer's end of the tunnels. The sync host opens a session for every
// request it grants, hands over every frame that opened under the sending
// phone's pair key, and asks which sessions are open. For each stream a phone
// opens, the service connects to the shared server on loopback and copies
// bytes both ways. It knows nothing of envelopes or keys: frames leave
// through `send`, each session's in the order they were made, and each
// session waits only for room on its own phone's link.
//
// A session ends at its expiry, on the phone's close of stream 0, past the
// byte limit, or through close/closeAll; however it ends, the phone is sent a
// close of stream 0 behind the session's last frames, and then
// `onSessionClosed` runs (from the sender's task). The host sends no close of
// its own.
class TunnelService final : public TunnelEnd {
public:
    using SessionInfo = TunnelSessionInfo;
    using Send = std::function<asio::awaitable<void>(std::string phoneID, TunnelFrame frame)>;
    using MakeSocket = std::function<std::shared_ptr<TunnelSocket>(std::uint16_t port, TunnelSocket::Callbacks)>;
    using OnSessionClosed = std::function<void(const SessionInfo& info)>;
    // Completes when the link to the phone has room (SyncTransport::awaitRoom).
    using RoomFor = std::function<asio::awaitable<void>(const std::string& phoneID)>;

    static constexpr std::int64_t maxBytesPerSession = 1'073'741'824;  // from the phone, over a session's life

    // Without `makeSocket`, streams dial the server on loopback (TcpTunnelSocket).
    static std::shared_ptr<TunnelService> make(asio::any_io_executor executor, Send send,
                                               OnSessionClosed onSessionClosed, Clock now,
                                               MakeSocket makeSocket = {}, RoomFor roomFor = {});

    // Sorted by expiry, earliest first.
    asio::awaitable<std::vector<SessionInfo>> active();
    asio::awaitable<std::size_t> activeCount(std::string phoneID);
    asio::awaitable<void> open(SessionInfo info);
    asio::awaitable<void> close(Uuid session);
    asio::awaitable<void> closeAll(std::string phoneID);
    asio::awaitable<void> closeAll();
    // Closes every session for which `keep` answers false.
    asio::awaitable<void> close(std::function<bool(const SessionInfo&)> keep);
    // One frame from the phone `from`. Never waits for the link to the phones.
    // True when the frame was the next of its stream in a live session of
    // that phone: the one place that knows a frame is fresh, not a copy.
    asio::awaitable<bool> handle(TunnelFrame frame, std::string from);
    // Frames from `from` that arrived together, in their order, in one step
    // on the strand; each one's answer as above.
    asio::awaitable<std::vector<bool>> handle(std::vector<TunnelFrame> frames, std::string from);

private:
    TunnelService(asio::any_io_executor executor, Send send, OnSessionClosed onSessionClosed, Clock now,
                  MakeSocket makeSocket, RoomFor roomFor);
    std::shared_ptr<TunnelService> self() { return std::static_pointer_cast<TunnelService>(shared_from_this()); }

    void openStream(Session& session, const TunnelFrame& frame) override;
    bool admitData(Session& session, const TunnelFrame& frame) override;
    std::function<void()> endedNotice(const Session& session) override;
    void closeWhere(const std::function<bool(const SessionInfo&)>& doomed);

    OnSessionClosed onClosed_;
    MakeSocket makeSocket_;
};

}  // namespace lanternfig
