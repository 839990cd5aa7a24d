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
#include "Sync/Local/ServiceDiscovery.h"
#include "Sync/Transport/SyncTransport.h"

namespace lanternfig {

// Carries envelopes between the computer and phones on the local network over
// plain TCP. The computer listens and advertises "_lanternfig._tcp"; a phone
// browses, dials every computer it finds (or one given by address), greets
// each connection with a hello and re-dials closed ones every 3 s. A peer's
// device is learnt from the `from` of what arrives on its connection;
// envelopes for an absent peer wait in a small outbox. All connection
// callbacks run on one strand; the lock guards the tables only for each
// update and is never held across a network call, a log call or a callback.
class LocalTransport final : public SyncTransport, public std::enable_shared_from_this<LocalTransport> {
public:
    static constexpr std::string_view serviceType = "_lanternfig._tcp";
    static constexpr double outboxTTL = 120;            // seconds a queued envelope stays worth sending
    static constexpr std::size_t outboxLimit = 20;      // envelopes queued per absent device
    static constexpr std::size_t logLimit = 60;         // diagnostics lines kept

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
        // Inbound connections open at once; one more is closed as it arrives,
        // so a stranger's connections cannot exhaust the computer.
        std::size_t maxInbound = 64;
        // An inbound connection on which no envelope arrives within this is closed.
        std::chrono::milliseconds unregisteredTimeout{30000};
        std::chrono::milliseconds reconnectInterval{3000};
        std::chrono::milliseconds connectTimeout = FramedConnection::defaultConnectTimeout;
        std::function<Timestamp()> clock = Timestamp::now;
    };

    // `discovery` may be null: then only addresses given to `connect` are dialled.
    static std::shared_ptr<LocalTransport> make(asio::any_io_executor executor, std::string deviceID, Role role,
                                                Options options, std::shared_ptr<ServiceDiscovery> discovery);
    // For real use: discovery through the Avahi daemon, under this computer's name.
    static std::shared_ptr<LocalTransport> make(asio::any_io_executor executor, std::string deviceID, Role role,
                                                Options options);

    // The computer listens (throws std::system_error when it cannot) and
    // advertises; a phone browses and starts re-dialling.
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
    void setLocalNetworkDenied();

    // Never fails and never waits for the network.
    asio::awaitable<void> send(SyncEnvelope envelope) override;
    // Every envelope this transport accepts for its own device; the id is not used.
    EnvelopeStream subscribe(std::string_view deviceID) override;

    void note(const std::string& line);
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

    LocalTransport(asio::any_io_executor executor, std::string deviceID, Role role, Options options,
                   std::shared_ptr<ServiceDiscovery> discovery);

    void startListening();
    static asio::awaitable<void> acceptLoop(std::weak_ptr<LocalTransport> weak,
                                            std::shared_ptr<asio::ip::tcp::acceptor> acceptor);
    void startReconnecting();
    void dial(const std::string& key, const Known& known);
    void adopt(FramedConnection::Pointer connection, std::optional<std::string> dialKey);
    void closeIfStillUnregistered(const FramedConnection::Pointer& connection);
    void received(SyncEnvelope envelope, const FramedConnection::Pointer& connection);
    void flush(const std::string& deviceID, const FramedConnection::Pointer& connection);
    void queue(SyncEnvelope envelope);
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
    std::map<std::string, FramedConnection::Pointer> peers_;
    std::map<std::string, std::vector<Queued>> outbox_;
    std::vector<EnvelopeStream::Continuation> subscribers_;
    std::set<std::string> dialing_;
    std::map<FramedConnection*, FramedConnection::Pointer> live_;
    std::set<FramedConnection*> inbound_;
    std::set<FramedConnection*> registered_;  // inbound connections some envelope arrived on
    std::optional<std::uint16_t> port_;
    std::map<std::string, Known> knownEndpoints_;
    std::deque<std::string> log_;
    bool denied_ = false;
};

}  // namespace lanternfig
