#include "Sync/Local/LocalTransport.h"

#include <asio/co_spawn.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <iostream>

#include "Sync/Local/AvahiDiscovery.h"
#include "Sync/Messages/MacAdvert.h"
#include "Sync/Local/ServiceRecord.h"

namespace lanternfig {

namespace {

// The first characters of a peer's device id as the log shows them: device
// ids are hexadecimal, so anything else is replaced rather than shown.
std::string idPrefix(std::string_view id) {
    std::string prefix;
    for (char c : id.substr(0, 8)) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        prefix.push_back(plain ? c : '?');
    }
    return prefix;
}

std::string nameOrKey(const std::optional<std::string>& name, const std::string& key) {
    return name ? printablePeerText(*name) : key;
}

}  // namespace

std::shared_ptr<LocalTransport> LocalTransport::make(asio::any_io_executor executor, std::string deviceID, Role role,
                                                     Options options, std::shared_ptr<ServiceDiscovery> discovery) {
    return std::shared_ptr<LocalTransport>(new LocalTransport(std::move(executor), std::move(deviceID),
                                                              std::move(role), std::move(options),
                                                              std::move(discovery)));
}

std::shared_ptr<LocalTransport> LocalTransport::make(asio::any_io_executor executor, std::string deviceID, Role role,
                                                     Options options) {
    auto discovery = std::make_shared<AvahiDiscovery>(executor, std::string(serviceType));
    return make(std::move(executor), std::move(deviceID), std::move(role), std::move(options), std::move(discovery));
}

LocalTransport::LocalTransport(asio::any_io_executor executor, std::string deviceID, Role role, Options options,
                               std::shared_ptr<ServiceDiscovery> discovery)
    : deviceID_(std::move(deviceID)),
      role_(std::move(role)),
      options_(std::move(options)),
      executor_(executor),
      strand_(asio::make_strand(executor)),
      discovery_(std::move(discovery)) {}

void LocalTransport::start() {
    if (role_.isMac()) {
        startListening();
        return;
    }
    if (discovery_) {
        std::weak_ptr<LocalTransport> weak = weak_from_this();
        discovery_->browse(
            [weak](std::vector<DiscoveredService> services) {
                if (auto self = weak.lock()) self->browseResults(services);
            },
            [weak](const std::string& line) {
                if (auto self = weak.lock()) self->note(line);
            });
    }
    startReconnecting();
}

void LocalTransport::startListening() {
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(strand_);
    asio::ip::tcp::endpoint endpoint(options_.listenAddress, options_.listenPort.value_or(0));
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::ip::tcp::acceptor::reuse_address(true));
    if (endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(false));
    acceptor->bind(endpoint);
    acceptor->listen();
    const std::uint16_t port = acceptor->local_endpoint().port();
    {
        std::lock_guard lock(mutex_);
        port_ = port;
    }
    acceptor_ = acceptor;
    note("listening on port " + std::to_string(port) + ", advertising " + std::string(serviceType));
    if (discovery_) {
        std::weak_ptr<LocalTransport> weak = weak_from_this();
        discovery_->advertise(port, deviceID_, *role_.macName, [weak](const std::string& line) {
            if (auto self = weak.lock()) self->note(line);
        });
    }
    asio::co_spawn(strand_, acceptLoop(weak_from_this(), acceptor), [](std::exception_ptr) {});
}

asio::awaitable<void> LocalTransport::acceptLoop(std::weak_ptr<LocalTransport> weak,
                                                 std::shared_ptr<asio::ip::tcp::acceptor> acceptor) {
    for (;;) {
        asio::error_code error;
        auto socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, error));
        auto self = weak.lock();
        if (!self || !acceptor->is_open()) co_return;
        if (error) {
            // Out of descriptors and the like: pause rather than spin.
            self->note("listener: accept failed: " + error.message());
            asio::steady_timer pause(acceptor->get_executor(), std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            continue;
        }
        std::size_t inbound = 0;
        {
            std::lock_guard lock(self->mutex_);
            inbound = self->inbound_.size();
        }
        if (inbound >= self->options_.maxInbound) {
            self->note("peer: refused, " + std::to_string(inbound) + " inbound connections are open");
            socket.close(error);
            continue;
        }
        self->adopt(FramedConnection::accepted(self->strand_, std::move(socket), {}), std::nullopt);
    }
}

void LocalTransport::stop() {
    if (reconnect_) {
        reconnect_->cancel();
        reconnect_.reset();
    }
    if (auto acceptor = std::exchange(acceptor_, nullptr)) {
        asio::post(strand_, [acceptor] {
            asio::error_code ignored;
            acceptor->close(ignored);
        });
    }
    if (discovery_) discovery_->stop();
    std::vector<FramedConnection::Pointer> open;
    {
        std::lock_guard lock(mutex_);
        for (auto& [_, connection] : live_) open.push_back(connection);
        peers_.clear();
        live_.clear();
        inbound_.clear();
        registered_.clear();
        dialing_.clear();
    }
    for (auto& connection : open) connection->close();
    std::vector<EnvelopeStream::Continuation> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(subscribers_);
    }
    for (auto& continuation : finished) continuation.finish();
}

void LocalTransport::connect(const std::string& host, std::uint16_t port) {
    const std::string key = "direct:" + host + ":" + std::to_string(port);
    Known known{host, port, std::nullopt};
    {
        std::lock_guard lock(mutex_);
        knownEndpoints_[key] = known;
    }
    dial(key, known);
    startReconnecting();
}

std::optional<std::uint16_t> LocalTransport::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::size_t LocalTransport::inboundCount() const {
    std::lock_guard lock(mutex_);
    return inbound_.size();
}

bool LocalTransport::localNetworkDenied() const {
    std::lock_guard lock(mutex_);
    return denied_;
}

void LocalTransport::setLocalNetworkDenied() {
    std::lock_guard lock(mutex_);
    denied_ = true;
}

void LocalTransport::browseResults(const std::vector<DiscoveredService>& services) {
    note("browse results: " + std::to_string(services.size()) + " service(s)");
    // One entry per advertised id: DNS-SD reports a service once per
    // interface and protocol.
    std::map<std::string, Known> found;
    for (const auto& service : services) {
        if (!service.id || *service.id == deviceID_) continue;
        found["bonjour:" + *service.id] = Known{service.endpoint.address().to_string(), service.endpoint.port(),
                                               service.name};
    }
    {
        std::lock_guard lock(mutex_);
        std::erase_if(knownEndpoints_, [](const auto& entry) { return entry.first.rfind("direct:", 0) != 0; });
        for (const auto& [key, known] : found) knownEndpoints_[key] = known;
    }
    for (const auto& [key, known] : found) dial(key, known);
}

void LocalTransport::startReconnecting() {
    if (reconnect_) return;
    reconnect_ = CancellableTask::spawn(asio::make_strand(executor_), [weak = weak_from_this(),
                                                                       interval = options_.reconnectInterval]()
                                                                          -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(interval);
            co_await timer.async_wait(asio::use_awaitable);
            auto self = weak.lock();
            if (!self) co_return;
            std::vector<std::pair<std::string, Known>> due;
            {
                std::lock_guard lock(self->mutex_);
                for (const auto& [key, known] : self->knownEndpoints_) {
                    if (!self->dialing_.contains(key)) due.emplace_back(key, known);
                }
            }
            for (const auto& [key, known] : due) {
                self->note("reconnecting to " + nameOrKey(known.name, key));
                self->dial(key, known);
            }
        }
    });
}

void LocalTransport::dial(const std::string& key, const Known& known) {
    asio::error_code error;
    const auto address = asio::ip::make_address(known.host, error);
    {
        std::lock_guard lock(mutex_);
        if (!dialing_.insert(key).second) return;
    }
    note("connecting to " + nameOrKey(known.name, key));
    if (error) {
        // Only addresses are dialled: a name would need a lookup the network could answer falsely.
        note(key + ": connection failed: not an IP address");
        std::lock_guard lock(mutex_);
        dialing_.erase(key);
        return;
    }
    adopt(FramedConnection::dialling(strand_, {address, known.port}, {}, options_.connectTimeout), key);
}

void LocalTransport::adopt(FramedConnection::Pointer connection, std::optional<std::string> dialKey) {
    // Built here rather than by the caller so every callback holds the transport weakly.
    std::weak_ptr<LocalTransport> weak = weak_from_this();
    FramedConnection::Callbacks callbacks;
    callbacks.onEnvelope = [weak](SyncEnvelope envelope, const FramedConnection::Pointer& c) {
        if (auto self = weak.lock()) self->received(std::move(envelope), c);
    };
    const bool outbound = dialKey.has_value();
    callbacks.onReady = [weak, outbound](const FramedConnection::Pointer& c) {
        auto self = weak.lock();
        if (self && outbound) c->send(self->hello());
    };
    callbacks.onClosed = [weak, dialKey](const FramedConnection::Pointer& c) {
        auto self = weak.lock();
        if (!self) return;
        std::lock_guard lock(self->mutex_);
        std::erase_if(self->peers_, [&](const auto& entry) { return entry.second == c; });
        self->live_.erase(c.get());
        self->inbound_.erase(c.get());
        self->registered_.erase(c.get());
        if (dialKey) self->dialing_.erase(*dialKey);
    };
    connection->setCallbacks(std::move(callbacks));
    const std::string prefix = dialKey ? *dialKey + ": " : std::string("peer: ");
    connection->setOnState([weak, prefix](const std::string& line) {
        if (auto self = weak.lock()) self->note(prefix + line);
    });
    {
        std::lock_guard lock(mutex_);
        live_[connection.get()] = connection;
        if (!outbound) inbound_.insert(connection.get());
    }
    connection->start();
    if (!outbound) {
        auto timer = std::make_shared<asio::steady_timer>(strand_, options_.unregisteredTimeout);
        timer->async_wait([weak, connection, timer](asio::error_code error) {
            auto self = weak.lock();
            if (!error && self) self->closeIfStillUnregistered(connection);
        });
    }
}

void LocalTransport::closeIfStillUnregistered(const FramedConnection::Pointer& connection) {
    {
        std::lock_guard lock(mutex_);
        if (!live_.contains(connection.get()) || registered_.contains(connection.get())) return;
    }
    note("peer: closed, nothing arrived within " + std::to_string(options_.unregisteredTimeout.count()) + " ms");
    connection->close();
}

SyncEnvelope LocalTransport::hello() const {
    return SyncEnvelope{SyncEnvelope::freshID(), SyncEnvelope::Kind::advert, deviceID_, std::nullopt, {},
                        options_.clock()};
}

void LocalTransport::received(SyncEnvelope envelope, const FramedConnection::Pointer& connection) {
    if (envelope.from == deviceID_) return;
    if (envelope.kind == SyncEnvelope::Kind::advert && envelope.body.empty()) {
        note("hello from " + idPrefix(envelope.from));
    } else {
        note("received " + std::string(rawValue(envelope.kind)) + " from " + idPrefix(envelope.from));
    }
    bool isNew = false;
    {
        std::lock_guard lock(mutex_);
        auto& entry = peers_[envelope.from];
        isNew = entry != connection;
        entry = connection;
        registered_.insert(connection.get());
    }
    if (isNew) {
        flush(envelope.from, connection);
        if (role_.isMac()) {
            try {
                auto advert = encodeMacAdvert(MacAdvert{*role_.macName, std::nullopt});
                connection->send(SyncEnvelope{SyncEnvelope::freshID(), SyncEnvelope::Kind::advert, deviceID_,
                                              envelope.from, std::vector<std::uint8_t>(advert.begin(), advert.end()),
                                              options_.clock()});
            } catch (const std::exception&) {
                // An advert that cannot be encoded is not sent.
            }
        }
    }
    if (envelope.to && *envelope.to != deviceID_) return;
    std::vector<EnvelopeStream::Continuation> streams;
    {
        std::lock_guard lock(mutex_);
        streams = subscribers_;
    }
    for (const auto& stream : streams) stream.yield(envelope);
}

void LocalTransport::flush(const std::string& deviceID, const FramedConnection::Pointer& connection) {
    std::vector<SyncEnvelope> due;
    const Timestamp now = options_.clock();
    {
        std::lock_guard lock(mutex_);
        auto found = outbox_.find(deviceID);
        if (found == outbox_.end()) return;
        for (auto& queued : found->second) {
            if (now - queued.queuedAt < outboxTTL) due.push_back(std::move(queued.envelope));
        }
        outbox_.erase(found);
    }
    for (const auto& envelope : due) connection->send(envelope);
}

void LocalTransport::queue(SyncEnvelope envelope) {
    const Timestamp now = options_.clock();
    std::lock_guard lock(mutex_);
    auto& waiting = outbox_[*envelope.to];
    if (envelope.kind == SyncEnvelope::Kind::state) {
        std::erase_if(waiting, [](const Queued& q) { return q.envelope.kind == SyncEnvelope::Kind::state; });
    }
    waiting.push_back(Queued{std::move(envelope), now});
    if (waiting.size() > outboxLimit) waiting.erase(waiting.begin(), waiting.end() - outboxLimit);
}

asio::awaitable<void> LocalTransport::send(SyncEnvelope envelope) {
    if (envelope.to) {
        FramedConnection::Pointer connection;
        {
            std::lock_guard lock(mutex_);
            if (auto found = peers_.find(*envelope.to); found != peers_.end()) connection = found->second;
        }
        if (connection) {
            connection->send(envelope);
        } else {
            queue(std::move(envelope));
        }
        co_return;
    }
    std::vector<FramedConnection::Pointer> connections;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [_, connection] : peers_) connections.push_back(connection);
    }
    for (const auto& connection : connections) connection->send(envelope);
}

EnvelopeStream LocalTransport::subscribe(std::string_view) {
    auto [stream, continuation] = EnvelopeStream::make();
    std::lock_guard lock(mutex_);
    subscribers_.push_back(std::move(continuation));
    return std::move(stream);
}

void LocalTransport::note(const std::string& line) {
    std::clog << "LFNET " << line << '\n';
    std::lock_guard lock(mutex_);
    log_.push_back(line);
    while (log_.size() > logLimit) log_.pop_front();
}

std::vector<std::string> LocalTransport::diagnostics() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

}  // namespace lanternfig
