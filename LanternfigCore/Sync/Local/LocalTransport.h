#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Timestamp.h"
#include "Sync/Transport/CancellableTask.h"
#include "Sync/Transport/FramedConnection.h"
#include "Sync/Local/DeliveredEnvelopes.h"
#include "Sync/Local/ServiceDiscovery.h"
#include "Sync/Transport/SyncTransport.h"

namespace lanternfig {

// Carries envelopes between the computer and phones on the local network over
// plain TCP. The computer listens and advertises "_lanternfig._tcp"; a phone
// browses, dials the computers it finds (or one given by address; a few at
// once), greets each connection with a hello and re-dials closed ones every
// 3 s. A peer's device is learnt from the `from` of what arrives on its
// connection; envelopes for an absent peer wait in a small outbox. All
// connection callbacks run on one strand; the lock guards the tables only for
// each update and is never held across a network call, a log call or a
// callback.
//
// The listener faces strangers, so whatever one can make it hold is bounded:
// an envelope whose id is not a UUID, or whose sender or recipient is not a
// device id, is dropped before anything keeps it; each connection speaks for
// the first device id it carries and no other; connections that have not
// been proven (see markProven) are limited per source address and overall,
// closed when idle, and the oldest makes room for a newcomer (one whose
// hello the host is about to answer only when all are, see holdForAnswer);
// delivery to subscribers is bounded, so a slow consumer pauses reading
// rather than piling envelopes up; and a proven device's route is never
// taken over by an unproven claim of its id.
//
// A device may come back on a new connection while its old one still looks
// open (a phone that changed network leaves no FIN behind). Every new
// connection is introduced to at once (the computer's advert, and `answer`
// writes on it whatever the route), the newest connection proven to be the
// device takes the route, and dead connections are found by keep-alive and
// by writes that make no progress (FramedConnection::Liveness); when the
// route's connection closes, the device's newest other connection takes it.
class LocalTransport final : public SyncTransport, public std::enable_shared_from_this<LocalTransport> {
public:
    static constexpr std::string_view serviceType = "_lanternfig._tcp";
    static constexpr double outboxTTL = 120;            // seconds a queued envelope stays worth sending
    static constexpr std::size_t outboxLimit = 20;      // envelopes queued per absent device
    static constexpr std::size_t logLimit = 60;         // diagnostics lines kept
    static constexpr double acceptFailurePause = 0.1;   // seconds accepting rests after a failure (no descriptors)

    // The computer's end carries its name; a phone's end has none.
    struct Role {
        std::optional<std::string> macName;
        static Role mac(std::string name) { return Role{std::move(name)}; }
        static Role phone() { return Role{}; }
        bool isMac() const { return macName.has_value(); }
    };

    struct Options {
        std::optional<std::uint16_t> listenPort;  // absent: any free port
        asio::ip::address listenAddress = asio::ip::address_v6::any();
        // Inbound connections open at once. A newcomer beyond it closes the
        // oldest unproven one (one held for an answer only when all are);
        // only when every one is proven is it refused.
        std::size_t maxInbound = 64;
        // Unproven inbound connections from one address (one /64 for IPv6);
        // a newcomer beyond it closes that address's oldest, in the same order.
        std::size_t maxUnprovenPerAddress = 8;
        // An unproven inbound connection on which no envelope arrives for this long is closed.
        std::chrono::milliseconds unprovenIdleTimeout{30000};
        // Envelopes waiting in each subscriber's stream; while one is full, reading pauses.
        std::size_t subscriberCapacity = 64;
        // Outbound connections being set up or open at once (a phone dialling computers).
        std::size_t maxDialing = 8;
        // Lines about one connection or one envelope written to standard
        // error each second; the diagnostics keep every line all the same.
        std::size_t peerLinesPerSecond = 20;
        std::chrono::milliseconds reconnectInterval{3000};
        std::chrono::milliseconds connectTimeout = FramedConnection::defaultConnectTimeout;
        // How every connection finds out that its peer has gone silently.
        FramedConnection::Liveness liveness;
        std::function<Timestamp()> clock = Timestamp::now;
    };

    // `discovery` may be null: then only addresses given to `connect` are dialled.
    static std::shared_ptr<LocalTransport> make(asio::any_io_executor executor, std::string deviceID, Role role,
                                                Options options, std::shared_ptr<ServiceDiscovery> discovery);
    // For real use: discovery through the Avahi daemon, under this computer's name.
    static std::shared_ptr<LocalTransport> make(asio::any_io_executor executor, std::string deviceID, Role role,
                                                Options options);

    // The computer listens (throws std::system_error when it cannot) and
    // advertises; a phone browses and starts re-dialling. A listener asked
    // for IPv6 that this machine does not have listens on IPv4 instead.
    void start();
    // Closes every connection and finishes every subscriber; keeps the
    // outbox, the known endpoints and the log.
    void stop();
    // Dials an address given by hand and keeps re-dialling it.
    void connect(const std::string& host, std::uint16_t port);

    std::optional<std::uint16_t> port() const;
    bool localNetworkDenied() const;
    // Accepted connections open now.
    std::size_t inboundCount() const;
    // Devices with a route now.
    std::size_t peerCount() const;
    // Outbound connections being set up or open now.
    std::size_t dialingCount() const;
    void setLocalNetworkDenied();

    // Never fails and never waits for the network.
    asio::awaitable<void> send(SyncEnvelope envelope) override;
    // On the connection `requestID` (one of the last deliveredKept) came by,
    // when it is still open; otherwise as `send`.
    asio::awaitable<void> answer(SyncEnvelope envelope, std::string_view requestID) override;
    // Every envelope this transport accepts for its own device; the id is not
    // used. Holds subscriberCapacity envelopes; reading waits for room.
    EnvelopeStream subscribe(std::string_view deviceID) override;
    // Completes once the connection to `deviceID` has fewer than
    // FramedConnection::roomBytes waiting, or at once when it has none.
    asio::awaitable<void> awaitRoom(std::string_view deviceID) override;
    // The connection `envelopeID` from `deviceID` arrived on (one of the last
    // deliveredKept) is proven: it is never closed to make room or for
    // idleness, and becomes the device's route, which unproven claims of the
    // id cannot take over while it is open; a newer proven one can.
    void markProven(std::string_view deviceID, std::string_view envelopeID) override;
    static constexpr std::size_t deliveredKept = 1024;
    // Open, proven or closed, for an envelope among the last deliveredKept.
    Carrier carrierOf(std::string_view deviceID, std::string_view envelopeID) override;
    // A connection's way is its adoption number, for an envelope among the last deliveredKept.
    std::optional<Way> wayOf(std::string_view deviceID, std::string_view envelopeID) override;
    bool wayOpen(Way way) override;
    asio::awaitable<bool> answerOn(SyncEnvelope envelope, Way way) override;
    // Until `seconds` have passed on the clock (or the clock is set back),
    // the connection `way` makes room for a newcomer only after every
    // unproven connection not held so. The limits stay: it counts as
    // unproven all the while.
    void holdForAnswer(Way way, double seconds) override;

    void note(const std::string& line);
    // A line about one connection or one envelope, whose number a peer
    // decides: always kept, written to standard error only within
    // peerLinesPerSecond.
    void notePeer(const std::string& line);
    std::vector<std::string> diagnostics() const;

    // The discovery's full current result set.
    void browseResults(const std::vector<DiscoveredService>& services);

private:
    struct Known {
        std::string host;
        std::uint16_t port = 0;
        std::optional<std::string> name;
    };
    struct Queued {
        SyncEnvelope envelope;
        Timestamp queuedAt;
    };
    // What the transport knows of one open connection.
    struct Link {
        FramedConnection::Pointer connection;
        std::optional<std::string> dialKey;  // outbound only
        bool inbound = false;
        std::string sourceGroup;             // inbound: the address the limits count by
        std::uint64_t order = 0;             // adoption order: lower is older
        std::optional<std::string> device;   // the first device id it carried
        bool proven = false;
        bool introduced = false;             // the computer's advert went out on it
        bool evicted = false;                // closing to make room: no longer counted
        bool strayLogged = false;
        // Held for an answer from `heldFrom` until `heldUntil` (holdForAnswer).
        std::optional<Timestamp> heldFrom;
        Timestamp heldUntil;
        std::chrono::steady_clock::time_point lastHeard;
        std::shared_ptr<asio::steady_timer> idleTimer;  // inbound; on the strand only
    };

    LocalTransport(asio::any_io_executor executor, std::string deviceID, Role role, Options options,
                   std::shared_ptr<ServiceDiscovery> discovery);

    void startListening();
    std::shared_ptr<asio::ip::tcp::acceptor> listenOn(const asio::ip::address& address);
    static asio::awaitable<void> acceptLoop(std::weak_ptr<LocalTransport> weak,
                                            std::shared_ptr<asio::ip::tcp::acceptor> acceptor);
    void startReconnecting();
    void dial(const std::string& key, const Known& known);
    void admit(asio::ip::tcp::socket socket);
    void adopt(FramedConnection::Pointer connection, std::optional<std::string> dialKey, std::string sourceGroup = {});
    void watchIdle(std::weak_ptr<FramedConnection> weak, std::shared_ptr<asio::steady_timer> timer);
    static asio::awaitable<void> received(std::weak_ptr<LocalTransport> weak, SyncEnvelope envelope,
                                          FramedConnection::Pointer connection);
    // Binds, routes, logs and introduces; true when subscribers should see the envelope.
    bool accept(const SyncEnvelope& envelope, const FramedConnection::Pointer& connection);
    void write(const std::string& line, bool perPeer);
    void advertise(const std::string& deviceID, const FramedConnection::Pointer& connection);
    // After a connection closed: each device it was the route of gets its
    // newest other connection, a proven one first.
    void reroute(const std::vector<std::string>& devices);
    // The open connection `envelopeID` from `deviceID` arrived on; with the lock held.
    FramedConnection::Pointer deliveredOnLocked(std::string_view deviceID, std::string_view envelopeID) const;
    // Sends what waits for the device on the connection, then makes it the
    // device's route; false when the connection has closed or may not take
    // the route over.
    bool flushThenRoute(const std::string& deviceID, const FramedConnection::Pointer& connection);
    // With the lock held.
    bool holdsProvenRoute(const FramedConnection::Pointer& connection) const;
    // The open connection adopted as number `way`; with the lock held.
    FramedConnection::Pointer openWayLocked(Way way) const;
    Link* linkOfWayLocked(Way way);
    // Whether `link` is not held for an answer at `now` (holdForAnswer).
    static bool givesWay(const Link& link, Timestamp now);
    void queueLocked(SyncEnvelope envelope, Timestamp now);
    SyncEnvelope hello() const;

    const std::string deviceID_;
    const Role role_;
    const Options options_;
    asio::any_io_executor executor_;
    FramedConnection::Strand strand_;
    std::shared_ptr<ServiceDiscovery> discovery_;
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor_;  // start and stop only
    std::optional<CancellableTask> reconnect_;           // start and stop only

    mutable std::mutex mutex_;  // guards everything below
    std::map<std::string, FramedConnection::Pointer, std::less<>> peers_;
    std::map<std::string, std::vector<Queued>> outbox_;
    std::vector<EnvelopeStream::Continuation> subscribers_;
    std::set<std::string> dialing_;
    std::map<FramedConnection*, Link> live_;
    std::uint64_t adopted_ = 0;
    DeliveredEnvelopes delivered_{deliveredKept};
    std::optional<std::uint16_t> port_;
    std::map<std::string, Known> knownEndpoints_;
    std::deque<std::string> log_;
    double stderrWindow_ = 0;            // the second the per-envelope count belongs to
    std::size_t stderrWritten_ = 0;
    std::size_t stderrHeld_ = 0;
    bool denied_ = false;
};

}  // namespace lanternfig
