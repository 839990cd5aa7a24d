/*
 * Carries sync envelopes between devices over TCP. A Mac listens and advertises; the other role
 * browses, dials, and redials known endpoints on a timer. Accepted and dialled connections meet in
 * adopt(), which registers them in live_ and starts them. Their envelopes go through accept(),
 * which ties a connection to one device, may give it that device's route in peers_, and records
 * the delivery so an answer can go back the same way. Envelopes for a device without a route wait
 * in outbox_. The tables share mutex_, which is released before sending, closing or logging, since
 * those paths lock it again.
 */
#include "Sync/Local/LocalTransport.h"

#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>

#include "Support/Uuid.h"
#include "Sync/Local/AvahiDiscovery.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/MacAdvert.h"
#include "Sync/Local/ServiceRecord.h"

namespace lanternfig {

namespace {

// The first characters of a peer's device id as the log shows them: device
// ids are hexadecimal, so anything else is replaced rather than shown.
std::string idPrefix(std::string_view id) {
    std::string prefix;
    // The cut comes first, so the result has at most eight characters, one per byte of input:
    // "ab-1" gives "ab?1".
    for (char c : id.substr(0, 8)) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        prefix.push_back(plain ? c : '?');
    }
    return prefix;
}

// An advertised name comes from the network, so it passes through printablePeerText before a log
// line holds it. Endpoints given to connect() have no name and show their key.
std::string nameOrKey(const std::optional<std::string>& name, const std::string& key) {
    return name ? printablePeerText(*name) : key;
}

// What the per-address limit counts by: the IPv4 address, or the /64 an IPv6
// host can pick any address from.
std::string sourceGroupOf(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_string();
    const auto v6 = address.to_v6();
    // A dual-stack listener sees IPv4 peers as mapped IPv6 addresses. They are turned back here,
    // because they share their first 64 bits and the cut below would count them as one source.
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    // Bytes 8 to 15 are the host half. With them cleared, two addresses that differ just there
    // give the same group.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace

// The object must be owned by a shared_ptr before start() or connect() runs: their callbacks are
// built from weak_from_this(), which is empty until then. That is also why the constructor starts
// nothing.
std::shared_ptr<LocalTransport> LocalTransport::make(asio::any_io_executor executor, std::string deviceID, Role role,
                                                     Options options, std::shared_ptr<ServiceDiscovery> discovery) {
    return std::shared_ptr<LocalTransport>(new LocalTransport(std::move(executor), std::move(deviceID),
                                                              std::move(role), std::move(options),
                                                              std::move(discovery)));
}

std::shared_ptr<LocalTransport> LocalTransport::make(asio::any_io_executor executor, std::string deviceID, Role role,
                                                     Options options) {
    // The executor is copied into the discovery here because the next line moves it away.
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

// A Mac returns before the browsing and redialling below. With no discovery, the other role has
// just the endpoints given to connect(). On a Mac this throws when no listener can be opened.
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
            // Its lines follow what others advertise (a failed resolve per
            // service), as often as they like.
            [weak](const std::string& line) {
                if (auto self = weak.lock()) self->notePeer(line);
            });
    }
    // Needed after browsing too: dial() turns endpoints away at its limit, and this loop is what
    // comes back to them.
    startReconnecting();
}

// Throws on failure at whichever step. The options go before bind(), where they take effect. An
// absent listenPort becomes 0, which lets the system pick a free port.
std::shared_ptr<asio::ip::tcp::acceptor> LocalTransport::listenOn(const asio::ip::address& address) {
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(strand_);
    asio::ip::tcp::endpoint endpoint(address, options_.listenPort.value_or(0));
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::ip::tcp::acceptor::reuse_address(true));
    // Lets one IPv6 socket take IPv4 connections as well; sourceGroupOf() undoes the mapped
    // addresses this brings.
    if (address.is_v6()) acceptor->set_option(asio::ip::v6_only(false));
    acceptor->bind(endpoint);
    acceptor->listen();
    return acceptor;
}

void LocalTransport::startListening() {
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
    try {
        acceptor = listenOn(options_.listenAddress);
    } catch (const std::system_error& error) {
        // A machine started without IPv6 has no dual-stack socket to give;
        // phones still reach it over IPv4. Any other address was asked for
        // by name, and its failure stands.
        if (options_.listenAddress != asio::ip::address(asio::ip::address_v6::any())) throw;
        try {
            acceptor = listenOn(asio::ip::address_v4::any());
        } catch (const std::system_error&) {
            // When IPv4 fails as well, the first error is the one reported: a port already taken
            // fails both tries, and the caller sees the failure of the address it asked for.
            throw error;
        }
        note("no IPv6 listener (" + error.code().message() + "): listening on IPv4 only");
    }
    // Read back from the socket rather than from the options, where it may be absent or 0. This is
    // the number peers are told to dial.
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
    // The loop owns the acceptor but holds the transport weakly, so a pending accept does not keep
    // the transport alive. stop() ends it by closing the acceptor.
    asio::co_spawn(strand_, acceptLoop(weak_from_this(), acceptor), [](std::exception_ptr) {});
}

asio::awaitable<void> LocalTransport::acceptLoop(std::weak_ptr<LocalTransport> weak,
                                                 std::shared_ptr<asio::ip::tcp::acceptor> acceptor) {
    for (;;) {
        asio::error_code error;
        auto socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, error));
        // Locked after the wait, so the transport is not held while no one connects. The acceptor
        // is checked before the error because closing it also ends the wait with an error, which
        // should end the loop quietly instead of being logged and retried.
        auto self = weak.lock();
        if (!self || !acceptor->is_open()) co_return;
        if (error) {
            // Out of descriptors and the like: pause rather than spin.
            self->notePeer("listener: accept failed: " + error.message());
            // The pause is kept in seconds: 0.25 would become 250 ms.
            const auto rest = std::chrono::milliseconds(static_cast<int>(acceptFailurePause * 1000));
            asio::steady_timer pause(acceptor->get_executor(), rest);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            continue;
        }
        self->admit(std::move(socket));
    }
}

// Makes room for a new inbound connection, then adopts it. The limit of unproven connections per
// source is looked at first, the total second. The one to close is picked under the lock and
// closed after it; when the total is reached and no unproven connection is left to close, the
// newcomer is refused instead.
void LocalTransport::admit(asio::ip::tcp::socket socket) {
    asio::error_code error;
    const auto remote = socket.remote_endpoint(error);
    // A peer can be gone by the time it is accepted; then there is no address to count it by and
    // the socket is dropped.
    if (error) {
        socket.close(error);
        return;
    }
    const std::string group = sourceGroupOf(remote.address());
    const Timestamp now = options_.clock();
    FramedConnection::Pointer victim;
    bool sameSource = false;
    std::size_t open = 0;
    {
        std::lock_guard lock(mutex_);
        // The first to make room: one not held for an answer, then the oldest.
        const auto before = [now](const Link& a, const Link* b) {
            // Pairs compare the flag first and false sorts before true, so a link that gives way
            // is picked ahead of a held one whatever their ages: order 9 without a hold goes
            // before order 3 with one. If all candidates are held, the oldest of them goes.
            return !b || std::pair(!givesWay(a, now), a.order) < std::pair(!givesWay(*b, now), b->order);
        };
        Link* oldest = nullptr;
        Link* oldestOfGroup = nullptr;
        std::size_t unprovenOfGroup = 0;
        for (auto& [_, link] : live_) {
            // An evicted link stays in live_ until its close callback runs. Counting it would
            // close a second connection for the same place.
            if (!link.inbound || link.evicted) continue;
            ++open;
            // Proven links fill places in the total but are not candidates for closing.
            if (link.proven) continue;
            if (before(link, oldest)) oldest = &link;
            if (link.sourceGroup != group) continue;
            ++unprovenOfGroup;
            if (before(link, oldestOfGroup)) oldestOfGroup = &link;
        }
        Link* chosen = nullptr;
        // With a limit of 4 and four unproven links from this source, the fifth arrival closes one
        // of those four, so the source gains no places at the expense of others.
        if (unprovenOfGroup >= options_.maxUnprovenPerAddress) {
            chosen = oldestOfGroup;
            sameSource = true;
        } else if (open >= options_.maxInbound) {
            chosen = oldest;
        }
        if (chosen) {
            // Marked before the lock goes, so markProven(), reroute() and flushThenRoute() pass
            // this link over while its close is still to come.
            chosen->evicted = true;
            victim = chosen->connection;
        }
    }
    if (!victim && open >= options_.maxInbound) {
        notePeer("peer: refused, " + std::to_string(open) + " inbound connections are open and proven");
        socket.close(error);
        return;
    }
    if (victim) {
        notePeer(sameSource ? "peer: closed the oldest unproven connection from " + group + " to make room"
                        : "peer: closed the oldest unproven connection to make room for " + group);
        victim->close();
    }
    adopt(FramedConnection::accepted(strand_, std::move(socket), {}, options_.liveness), std::nullopt, group);
}

// True when there is no hold, before its start, and from its end on. A link held from 100 until
// 130 gives way at 99 and at 130, but not at 129.
bool LocalTransport::givesWay(const Link& link, Timestamp now) {
    // A clock set back ends the hold rather than making it longer.
    return !link.heldFrom || now < *link.heldFrom || !(now < link.heldUntil);
}

// Stops the sources of new connections first, then closes the open ones, and ends the subscribers'
// streams last. Known endpoints and waiting envelopes are left in their tables.
void LocalTransport::stop() {
    if (reconnect_) {
        reconnect_->cancel();
        reconnect_.reset();
    }
    // The exchange leaves acceptor_ null, so a second stop() has nothing to close. The close is
    // posted because the accept loop uses the acceptor on the strand, and an asio socket must not
    // be used from two threads at once.
    if (auto acceptor = std::exchange(acceptor_, nullptr)) {
        asio::post(strand_, [acceptor] {
            asio::error_code ignored;
            acceptor->close(ignored);
        });
    }
    if (discovery_) discovery_->stop();
    std::vector<FramedConnection::Pointer> open;
    std::vector<std::shared_ptr<asio::steady_timer>> timers;
    {
        std::lock_guard lock(mutex_);
        for (auto& [_, link] : live_) {
            open.push_back(link.connection);
            if (link.idleTimer) timers.push_back(link.idleTimer);
        }
        peers_.clear();
        live_.clear();
        delivered_.clear();
        dialing_.clear();
    }
    // Closed without the lock, since onClosed takes it. The tables are already empty by now, so
    // that callback finds no route to hand to a successor.
    for (auto& connection : open) connection->close();
    // onClosed can no longer find these timers through live_, so they are cancelled here, on the
    // strand where their waits are set.
    asio::post(strand_, [timers] {
        for (const auto& timer : timers) timer->cancel();
    });
    std::vector<EnvelopeStream::Continuation> finished;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that finish() runs without the lock, and a second stop() finds no stream
        // to finish again.
        finished.swap(subscribers_);
    }
    for (auto& continuation : finished) continuation.finish();
}

void LocalTransport::connect(const std::string& host, std::uint16_t port) {
    // The prefix marks an endpoint the caller asked for: browseResults() keeps these when it
    // replaces the rest. The entry is stored before the dial, so that a dial that fails or is
    // turned away is tried again by the reconnect loop.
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
    // Evicted links count here until their close callback removes them, so this can briefly exceed
    // what admit() counts.
    return std::count_if(live_.begin(), live_.end(), [](const auto& entry) { return entry.second.inbound; });
}

std::size_t LocalTransport::peerCount() const {
    std::lock_guard lock(mutex_);
    // Devices with a route, not connections: a second connection from the same device adds
    // nothing.
    return peers_.size();
}

std::size_t LocalTransport::dialingCount() const {
    std::lock_guard lock(mutex_);
    // A key stays from dial() until its connection closes, so established outbound connections
    // count here too, not just dials under way.
    return dialing_.size();
}

bool LocalTransport::localNetworkDenied() const {
    std::lock_guard lock(mutex_);
    return denied_;
}

void LocalTransport::setLocalNetworkDenied() {
    std::lock_guard lock(mutex_);
    denied_ = true;
}

// The list is taken as the whole of what is visible now. A service that has gone from it is no
// longer redialled, but a connection already open to it stays.
void LocalTransport::browseResults(const std::vector<DiscoveredService>& services) {
    // Anyone on the network can change them, as often as they like.
    notePeer("browse results: " + std::to_string(services.size()) + " service(s)");
    // One entry per advertised id: DNS-SD reports a service once per
    // interface and protocol.
    std::map<std::string, Known> found;
    for (const auto& service : services) {
        // Without an id there is no key to store it under, and this device's own id would mean
        // dialling itself.
        if (!service.id || *service.id == deviceID_) continue;
        found["bonjour:" + *service.id] = Known{service.endpoint.address().to_string(), service.endpoint.port(),
                                               service.name};
    }
    {
        std::lock_guard lock(mutex_);
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test: it drops whatever connect() did not add.
        std::erase_if(knownEndpoints_, [](const auto& entry) { return entry.first.rfind("direct:", 0) != 0; });
        for (const auto& [key, known] : found) knownEndpoints_[key] = known;
    }
    // Endpoints already dialled or connected are turned away inside dial(), so a repeated result
    // opens no second connection.
    for (const auto& [key, known] : found) dial(key, known);
}

void LocalTransport::startReconnecting() {
    // Both start() and connect() come here; one loop serves them. stop() resets the task, so a
    // later connect() can start a new one.
    if (reconnect_) return;
    reconnect_ = CancellableTask::spawn(asio::make_strand(executor_), [weak = weak_from_this(),
                                                                       interval = options_.reconnectInterval]()
                                                                          -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(interval);
            // The transport is not held during the wait. A cancelled wait throws here, which
            // leaves the loop.
            co_await timer.async_wait(asio::use_awaitable);
            auto self = weak.lock();
            if (!self) co_return;
            std::vector<std::pair<std::string, Known>> due;
            {
                std::lock_guard lock(self->mutex_);
                for (const auto& [key, known] : self->knownEndpoints_) {
                    // Since a key stays in dialing_ while its connection is open, this skips
                    // connected endpoints as well as those being dialled.
                    if (!self->dialing_.contains(key)) due.emplace_back(key, known);
                }
            }
            // In a fresh order each pass: with more endpoints than dials at
            // once, the same few must not always go first.
            static thread_local std::minstd_rand shuffler{std::random_device{}()};
            std::shuffle(due.begin(), due.end(), shuffler);
            for (const auto& [key, known] : due) {
                // dial() checks the limit again under its own lock. Checking here ends the pass
                // early and avoids logging a reconnect that would not happen.
                if (self->dialingCount() >= self->options_.maxDialing) break;
                self->notePeer("reconnecting to " + nameOrKey(known.name, key));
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
        // A flood of advertised services must not make this dial without bound;
        // the reconnect loop dials the rest as earlier dials end.
        if (dialing_.contains(key) || dialing_.size() >= options_.maxDialing) return;
        // Inserted under the same lock as the check, so connect(), a browse result and the
        // reconnect loop cannot both dial one key. The key keeps its place until onClosed removes
        // it.
        dialing_.insert(key);
    }
    notePeer("connecting to " + nameOrKey(known.name, key));
    if (error) {
        // Only addresses are dialled: a name would need a lookup the network could answer falsely.
        notePeer(key + ": connection failed: not an IP address");
        std::lock_guard lock(mutex_);
        // No connection was made whose close would free the key, so it is freed here.
        dialing_.erase(key);
        return;
    }
    adopt(FramedConnection::dialling(strand_, {address, known.port}, {}, options_.connectTimeout, options_.liveness),
          key);
}

// The order matters: callbacks are set, then the link is registered, then the connection starts,
// then the idle wait is armed. A dialKey marks an outbound connection; inbound ones carry a
// sourceGroup for admit() instead.
void LocalTransport::adopt(FramedConnection::Pointer connection, std::optional<std::string> dialKey,
                           std::string sourceGroup) {
    // Built here rather than by the caller so every callback holds the transport weakly.
    std::weak_ptr<LocalTransport> weak = weak_from_this();
    FramedConnection::Callbacks callbacks;
    callbacks.onEnvelopeAwaited = [weak](SyncEnvelope envelope, const FramedConnection::Pointer& c) {
        return received(weak, std::move(envelope), c);
    };
    const bool outbound = dialKey.has_value();
    callbacks.onReady = [weak, outbound](const FramedConnection::Pointer& c) {
        auto self = weak.lock();
        // The dialling side speaks first. Its hello names the device to the listener, whose
        // accept() can then route to it and, on a Mac, send its advert back.
        if (self && outbound) c->send(self->hello());
    };
    callbacks.onClosed = [weak](const FramedConnection::Pointer& c) {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<asio::steady_timer> timer;
        std::vector<std::string> orphaned;
        {
            std::lock_guard lock(self->mutex_);
            for (auto entry = self->peers_.begin(); entry != self->peers_.end();) {
                // Compared by connection, not by device: if the device's route has already moved
                // to another connection, closing the old one leaves it alone.
                if (entry->second == c) {
                    orphaned.push_back(entry->first);
                    entry = self->peers_.erase(entry);
                } else {
                    ++entry;
                }
            }
            if (auto found = self->live_.find(c.get()); found != self->live_.end()) {
                timer = found->second.idleTimer;
                // Lets the reconnect loop dial this endpoint again on its next pass.
                if (found->second.dialKey) self->dialing_.erase(*found->second.dialKey);
                self->live_.erase(found);
            }
        }
        // A pending idle wait would otherwise keep its timer until it fires; on the strand, as the timer is.
        if (timer) timer->cancel();
        // Runs after the lock is released, as reroute() takes it. The closed link is out of live_
        // by then and cannot be picked as its own successor.
        self->reroute(orphaned);
    };
    connection->setCallbacks(std::move(callbacks));
    const std::string prefix = dialKey ? *dialKey + ": " : std::string("peer: ");
    connection->setOnState([weak, prefix](const std::string& line) {
        if (auto self = weak.lock()) self->notePeer(prefix + line);
    });
    auto timer = std::make_shared<asio::steady_timer>(strand_);
    {
        std::lock_guard lock(mutex_);
        Link link;
        link.connection = connection;
        link.dialKey = std::move(dialKey);
        link.inbound = !outbound;
        link.sourceGroup = std::move(sourceGroup);
        // Rises by one per connection, so it serves as age in admit() and reroute(), and as the
        // Way by which wayOf() and answerOn() name this connection. A later connection gets
        // another number, so an old Way does not lead to it.
        link.order = ++adopted_;
        link.lastHeard = std::chrono::steady_clock::now();
        link.idleTimer = timer;
        // Registered before start(), because accept() drops envelopes from a connection it does
        // not find here. The link's shared pointer keeps the object alive, so its address stays a
        // valid key.
        live_[connection.get()] = std::move(link);
    }
    connection->start();
    // Armed on the strand, where the timer is cancelled when the connection closes.
    asio::dispatch(strand_, [weak, c = std::weak_ptr<FramedConnection>(connection), timer] {
        auto self = weak.lock();
        auto connection = c.lock();
        if (!self || !connection) return;
        {
            std::lock_guard lock(self->mutex_);
            // The connection may have closed since start(). Its onClosed has then already
            // cancelled the timer, and a wait armed now would run on with nothing to end it early.
            if (!self->live_.contains(connection.get())) return;
        }
        timer->expires_after(self->options_.unprovenIdleTimeout);
        self->watchIdle(c, timer);
    });
}

// Closes an unproven connection that stays silent too long. Arriving envelopes just update
// lastHeard; the timer finds out when it fires and waits for the rest. With a timeout of 10000 ms
// and an envelope at 4000, it fires at 10000, sees 6000 idle and waits 4000 more.
void LocalTransport::watchIdle(std::weak_ptr<FramedConnection> weakConnection, std::shared_ptr<asio::steady_timer> timer) {
    // Holds neither the transport nor the connection: a closed connection is
    // freed at once, and its close cancels this wait.
    timer->async_wait([weak = weak_from_this(), weakConnection, timer](asio::error_code error) {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (error || !self || !connection) return;
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::duration> remaining;
        std::string prefix;
        {
            std::lock_guard lock(self->mutex_);
            auto found = self->live_.find(connection.get());
            // A proven connection ends its watch here, with no new wait set, and may then stay
            // silent.
            if (found == self->live_.end() || found->second.proven) return;
            const auto idle = now - found->second.lastHeard;
            if (idle < self->options_.unprovenIdleTimeout) remaining = self->options_.unprovenIdleTimeout - idle;
            prefix = found->second.dialKey ? *found->second.dialKey + ": " : std::string("peer: ");
        }
        if (remaining) {
            timer->expires_after(*remaining);
            self->watchIdle(weakConnection, timer);
            return;
        }
        self->notePeer(prefix + "closed, nothing arrived within " +
                   std::to_string(self->options_.unprovenIdleTimeout.count()) + " ms");
        connection->close();
    });
}

// An advert without recipient or body. The empty body is what accept() tells a hello by.
SyncEnvelope LocalTransport::hello() const {
    return SyncEnvelope{SyncEnvelope::freshID(), SyncEnvelope::Kind::advert, deviceID_, std::nullopt, {},
                        options_.clock()};
}

// Static, with the transport held weakly, so that a slow subscriber does not keep the transport
// alive.
asio::awaitable<void> LocalTransport::received(std::weak_ptr<LocalTransport> weak, SyncEnvelope envelope,
                                               FramedConnection::Pointer connection) {
    std::vector<EnvelopeStream::Continuation> streams;
    {
        auto self = weak.lock();
        if (!self || !self->accept(envelope, connection)) co_return;
        std::lock_guard lock(self->mutex_);
        // A copy, because subscribe() or stop() can change the list while the sends below wait.
        streams = self->subscribers_;
    }
    // Waits while a subscriber's stream is full, and so does this
    // connection's reading; the transport itself is not held meanwhile.
    // The last one takes the envelope itself: a tunnel frame's body is not copied.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        auto sending = streams[i].send(i + 1 == streams.size() ? std::move(envelope) : envelope);
        co_await std::move(sending);
    }
}

// Decides whether an envelope reaches the subscribers, and updates what the connection stands for.
// One locked block sorts the case into flags; logging, routing and introducing follow unlocked,
// since they lock mutex_ themselves. False means this device's own envelope, a malformed or stray
// one, an unregistered connection, or another recipient.
bool LocalTransport::accept(const SyncEnvelope& envelope, const FramedConnection::Pointer& connection) {
    if (envelope.from == deviceID_) return false;
    // Every real envelope has these forms, so a stranger's long or changing
    // ids cost nothing: what fails them is dropped before anything keeps it.
    const bool wellFormed = Uuid::parse(envelope.id) && DeviceInfo::isWellFormedID(envelope.from) &&
                            (!envelope.to || DeviceInfo::isWellFormedID(*envelope.to));
    bool stray = !wellFormed;
    bool logStray = false;
    bool takesRoute = false;
    bool firstWord = false;
    bool routeKept = false;
    std::string prefix;
    std::optional<std::string> boundTo;
    {
        std::lock_guard lock(mutex_);
        auto found = live_.find(connection.get());
        if (found == live_.end()) return false;
        Link& link = found->second;
        prefix = link.dialKey ? *link.dialKey + ": " : std::string("peer: ");
        // A connection speaks for the first device it named and no other.
        if (wellFormed && link.device && *link.device != envelope.from) stray = true;
        if (stray) {
            logStray = !link.strayLogged;
            // One line per connection for its strays; later ones are dropped silently. They do not
            // refresh lastHeard either, so an unproven connection that sends nothing else still
            // runs into its idle timeout.
            link.strayLogged = true;
            // A well-formed stray implies a bound device, so boundTo holds a value wherever the
            // message below reads it.
            boundTo = link.device;
        } else {
            link.device = envelope.from;
            link.lastHeard = std::chrono::steady_clock::now();
            // True once per connection, at its first accepted envelope.
            firstWord = !std::exchange(link.introduced, true);
            // The route itself changes in flushThenRoute, once what waited for the device has gone ahead.
            auto route = peers_.find(envelope.from);
            if (route == peers_.end()) {
                takesRoute = true;
            } else if (route->second != connection) {
                // A proven device keeps its route while that connection is open:
                // an unproven claim of its id cannot take it over. The device
                // itself takes it back by proving the new connection.
                if (holdsProvenRoute(route->second)) {
                    routeKept = true;
                } else {
                    takesRoute = true;
                }
            }
        }
    }
    if (stray) {
        if (logStray) {
            notePeer(prefix + (wellFormed ? "dropping envelopes from other devices than " + idPrefix(*boundTo)
                                          : std::string("dropping envelopes whose id, sender or recipient is malformed")));
        }
        return false;
    }
    if (envelope.kind == SyncEnvelope::Kind::advert && envelope.body.empty()) {
        notePeer("hello from " + idPrefix(envelope.from));
    } else {
        notePeer("received " + std::string(rawValue(envelope.kind)) + " from " + idPrefix(envelope.from));
    }
    if (routeKept && firstWord) {
        notePeer(prefix + "the route to " + idPrefix(envelope.from) + " stays on its proven connection");
    }
    // Before the advert below, so envelopes that waited for this device go out ahead of it.
    if (takesRoute) flushThenRoute(envelope.from, connection);
    // Introduced on every new connection, whether or not it has the route
    // yet: a device back on a new connection hears from this computer there.
    if (firstWord) advertise(envelope.from, connection);
    // Checked this late on purpose of order: an envelope for another device still shows who is on
    // the connection, so it binds, routes and introduces, but is not delivered.
    if (envelope.to && *envelope.to != deviceID_) return false;
    std::lock_guard lock(mutex_);
    // Recorded before received() hands the envelope on, so a subscriber that answers at once finds
    // the connection.
    delivered_.add(envelope.id, envelope.from, connection);
    return true;
}

void LocalTransport::advertise(const std::string& deviceID, const FramedConnection::Pointer& connection) {
    if (!role_.isMac()) return;
    try {
        auto advert = encodeMacAdvert(MacAdvert{*role_.macName, std::nullopt});
        // Addressed to the device and with a body, unlike the hello. It goes on the given
        // connection directly, because that one may not have the route.
        connection->send(SyncEnvelope{SyncEnvelope::freshID(), SyncEnvelope::Kind::advert, deviceID_, deviceID,
                                      std::vector<std::uint8_t>(advert.begin(), advert.end()), options_.clock()});
    } catch (const std::exception&) {
        // An advert that cannot be encoded is not sent.
    }
}

// The caller holds mutex_. Null means either no remembered delivery or a connection freed since.
// One that is closed but not yet freed is still returned, so answer() checks for that.
FramedConnection::Pointer LocalTransport::deliveredOnLocked(std::string_view deviceID,
                                                            std::string_view envelopeID) const {
    // The oldest match: a copy replayed on another connection comes later.
    const auto* connection = delivered_.find(deviceID, envelopeID);
    return connection ? connection->lock() : nullptr;
}

// Marks the connection that brought this envelope as proven to be the device, and moves the route
// to it. From then on admit() does not close it to make room, the idle watch lets it be, and an
// unproven connection naming the same device cannot take its route.
void LocalTransport::markProven(std::string_view deviceID, std::string_view envelopeID) {
    FramedConnection::Pointer connection;
    bool wasProven = false;
    bool moves = false;
    bool takesOver = false;
    std::string prefix;
    {
        std::lock_guard lock(mutex_);
        connection = deliveredOnLocked(deviceID, envelopeID);
        if (!connection) return;
        auto found = live_.find(connection.get());
        // A proof must not land on a link about to close, nor on one bound to a different device.
        if (found == live_.end() || found->second.evicted || found->second.device != deviceID) return;
        wasProven = std::exchange(found->second.proven, true);
        prefix = found->second.dialKey ? *found->second.dialKey + ": " : std::string("peer: ");
        auto route = peers_.find(deviceID);
        // True both when the device has no route and when another connection has it; takesOver is
        // the second case alone and just adds a log line.
        moves = route == peers_.end() || route->second != connection;
        takesOver = route != peers_.end() && route->second != connection;
    }
    if (!wasProven) notePeer(prefix + "proven to be " + idPrefix(deviceID));
    if (!moves) return;
    // The newest proof wins: the device came back on this connection, and
    // the one it left may stay open, silent, for a long while yet.
    if (takesOver) notePeer(prefix + "takes over the route to " + idPrefix(deviceID));
    flushThenRoute(std::string(deviceID), connection);
}

// Finds a new connection for devices whose routed one has closed. With no successor the device
// stays without a route, and send() queues for it.
void LocalTransport::reroute(const std::vector<std::string>& devices) {
    for (const auto& device : devices) {
        FramedConnection::Pointer successor;
        std::string prefix;
        {
            std::lock_guard lock(mutex_);
            // Another connection may have taken the route since the old one closed.
            if (peers_.contains(device)) continue;
            const Link* best = nullptr;
            for (const auto& [_, link] : live_) {
                if (link.evicted || link.device != device || link.connection->isClosed()) continue;
                // Proven comes before newer: a proven link of order 3 beats an unproven one of
                // order 9, and among equals the higher order wins.
                if (!best || std::pair(link.proven, link.order) > std::pair(best->proven, best->order)) best = &link;
            }
            if (!best) continue;
            successor = best->connection;
            prefix = best->dialKey ? *best->dialKey + ": " : std::string("peer: ");
        }
        notePeer(prefix + "takes over the route to " + idPrefix(device));
        flushThenRoute(device, successor);
    }
}

// The caller holds mutex_. A connection no longer in live_ does not count, so its leftover route
// can be replaced.
bool LocalTransport::holdsProvenRoute(const FramedConnection::Pointer& connection) const {
    auto holder = live_.find(connection.get());
    return holder != live_.end() && holder->second.proven;
}

SyncTransport::Carrier LocalTransport::carrierOf(std::string_view deviceID, std::string_view envelopeID) {
    std::lock_guard lock(mutex_);
    const auto* delivered = delivered_.find(deviceID, envelopeID);
    // No record at all is unknown, while a record whose connection is gone or evicted is closed.
    // The record can outlive its connection because it holds it weakly.
    if (!delivered) return Carrier::unknown;
    auto connection = delivered->lock();
    auto found = connection ? live_.find(connection.get()) : live_.end();
    if (found == live_.end() || found->second.evicted) return Carrier::closed;
    return found->second.proven && found->second.device == deviceID ? Carrier::proven : Carrier::open;
}

// Gives the connection's order as a handle that keeps nothing alive. An evicted link still yields
// one here, but openWayLocked() then refuses it.
std::optional<SyncTransport::Way> LocalTransport::wayOf(std::string_view deviceID, std::string_view envelopeID) {
    std::lock_guard lock(mutex_);
    auto connection = deliveredOnLocked(deviceID, envelopeID);
    auto found = connection ? live_.find(connection.get()) : live_.end();
    if (found == live_.end()) return std::nullopt;
    return found->second.order;
}

FramedConnection::Pointer LocalTransport::openWayLocked(Way way) const {
    // A few dozen connections at most: a walk costs less than a second index to keep.
    for (const auto& [_, link] : live_) {
        if (link.order != way) continue;
        // An order belongs to one link, so the search ends here even when that link is unusable.
        if (link.evicted || link.connection->isClosed()) return nullptr;
        return link.connection;
    }
    return nullptr;
}

// The pointer leads into live_ and is good just while the caller holds mutex_. Unlike
// openWayLocked(), this also returns evicted or closed links.
LocalTransport::Link* LocalTransport::linkOfWayLocked(Way way) {
    for (auto& [_, link] : live_) {
        if (link.order == way) return &link;
    }
    return nullptr;
}

// Puts the link behind unheld ones when admit() looks for room; it does not rule out closing it. A
// new call replaces the earlier hold: at time 100 with 30 seconds, it runs until 130.
void LocalTransport::holdForAnswer(Way way, double seconds) {
    const Timestamp now = options_.clock();
    std::lock_guard lock(mutex_);
    Link* link = linkOfWayLocked(way);
    if (!link || link->evicted) return;
    link->heldFrom = now;
    link->heldUntil = now + seconds;
}

// True for this moment alone. The connection can close right after, which is why answerOn() looks
// it up again.
bool LocalTransport::wayOpen(Way way) {
    std::lock_guard lock(mutex_);
    return openWayLocked(way) != nullptr;
}

// False means the way was closed and nothing was sent; there is no fallback to the route or outbox
// as in answer(). True means the connection was given the envelope, not that it arrived.
asio::awaitable<bool> LocalTransport::answerOn(SyncEnvelope envelope, Way way) {
    FramedConnection::Pointer connection;
    {
        std::lock_guard lock(mutex_);
        connection = openWayLocked(way);
    }
    if (!connection) co_return false;
    connection->send(envelope);
    co_return true;
}

// True once the connection holds the route. False when its link is gone or evicted, or when it is
// unproven and a proven connection has the route. These are checked on each pass, since the lock
// is released while sending.
bool LocalTransport::flushThenRoute(const std::string& deviceID, const FramedConnection::Pointer& connection) {
    // While the device has no route here, what is sent to it waits in the
    // outbox. The waiting envelopes go out first and the route changes only
    // under the same lock that finds nothing more waiting: an envelope sent
    // meanwhile joins the outbox behind them instead of overtaking them on
    // the new route (a tunnel's data frame ahead of its stream's open).
    for (;;) {
        std::vector<SyncEnvelope> due;
        const Timestamp now = options_.clock();
        {
            std::lock_guard lock(mutex_);
            auto link = live_.find(connection.get());
            if (link == live_.end() || link->second.evicted) return false;
            auto route = peers_.find(deviceID);
            if (route != peers_.end() && route->second != connection && !link->second.proven &&
                holdsProvenRoute(route->second)) {
                return false;
            }
            auto found = outbox_.find(deviceID);
            // If two envelopes wait and a third is queued while they are sent, the second pass
            // sends the third, and the next finds the outbox empty and sets the route.
            if (found == outbox_.end()) {
                peers_[deviceID] = connection;
                return true;
            }
            for (auto& queued : found->second) {
                // Envelopes that waited outboxTTL or longer are dropped here. If none is left, the
                // loop just comes round again and sets the route.
                if (now - queued.queuedAt < outboxTTL) due.push_back(std::move(queued.envelope));
            }
            outbox_.erase(found);
        }
        for (const auto& envelope : due) connection->send(envelope);
    }
}

// The caller holds mutex_ and the envelope must have a recipient.
void LocalTransport::queueLocked(SyncEnvelope envelope, Timestamp now) {
    auto& waiting = outbox_[*envelope.to];
    if (envelope.kind == SyncEnvelope::Kind::state) {
        // A newer state replaces the waiting one, so the device gets the latest alone, placed
        // behind what was queued before it.
        std::erase_if(waiting, [](const Queued& q) { return q.envelope.kind == SyncEnvelope::Kind::state; });
    }
    waiting.push_back(Queued{std::move(envelope), now});
    // Keeps the newest: with a limit of 100 and 101 waiting, the first one goes.
    if (waiting.size() > outboxLimit) waiting.erase(waiting.begin(), waiting.end() - outboxLimit);
}

// With a recipient, sends on its route or queues. Without one, sends to the devices that have a
// route now; the others miss it, as the outbox is kept per recipient.
asio::awaitable<void> LocalTransport::send(SyncEnvelope envelope) {
    if (envelope.to) {
        FramedConnection::Pointer connection;
        const Timestamp now = options_.clock();
        {
            // Queued under the same lock that found no route: a route made
            // in between would otherwise leave it behind in the outbox.
            std::lock_guard lock(mutex_);
            if (auto found = peers_.find(*envelope.to); found != peers_.end()) {
                connection = found->second;
            } else {
                queueLocked(std::move(envelope), now);
            }
        }
        // The envelope was moved from just in the branch that found no route, so it is still whole
        // here.
        if (connection) connection->send(envelope);
        co_return;
    }
    std::vector<FramedConnection::Pointer> connections;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [_, connection] : peers_) connections.push_back(connection);
    }
    for (const auto& connection : connections) connection->send(envelope);
}

// Goes back on the connection that brought the request, even when the device's route is on
// another. If that connection is gone or closed, send() takes the route or the outbox instead.
asio::awaitable<void> LocalTransport::answer(SyncEnvelope envelope, std::string_view requestID) {
    FramedConnection::Pointer connection;
    if (envelope.to) {
        std::lock_guard lock(mutex_);
        connection = deliveredOnLocked(*envelope.to, requestID);
    }
    if (!connection || connection->isClosed()) {
        co_await send(std::move(envelope));
        co_return;
    }
    connection->send(envelope);
}

asio::awaitable<void> LocalTransport::awaitRoom(std::string_view deviceID) {
    FramedConnection::Pointer connection;
    {
        std::lock_guard lock(mutex_);
        if (auto found = peers_.find(deviceID); found != peers_.end()) connection = found->second;
    }
    // Without a route there is no connection to wait for, and send() would queue.
    if (!connection) co_return;
    co_await connection->awaitRoom();
}

// The argument is not used: a stream gets the envelopes accepted from now on, whoever they are
// from. Its capacity sets how many can wait before received() holds back reading.
EnvelopeStream LocalTransport::subscribe(std::string_view) {
    auto [stream, continuation] = EnvelopeStream::make(options_.subscriberCapacity);
    std::lock_guard lock(mutex_);
    subscribers_.push_back(std::move(continuation));
    // A structured binding is not moved on return by itself, so the move is written out.
    return std::move(stream);
}

void LocalTransport::note(const std::string& line) { write(line, false); }

void LocalTransport::notePeer(const std::string& line) { write(line, true); }

// Takes mutex_, so callers must not hold it. The limit applies to standard error and to peer lines
// alone; other lines neither count towards it nor are held back.
void LocalTransport::write(const std::string& line, bool perPeer) {
    bool toStandardError = true;
    std::size_t heldBack = 0;
    {
        std::lock_guard lock(mutex_);
        if (perPeer) {
            // A peer decides how many connections and envelopes come:
            // standard error gets a few lines a second, the ring every line.
            const double second = std::floor(options_.clock().secondsSince1970);
            if (second != stderrWindow_) {
                // With a limit of 20, fifty peer lines in one second write 20 and hold 30. The
                // first peer line of a later second reports the 30, so the count waits until such
                // a line comes.
                heldBack = std::exchange(stderrHeld_, 0);
                stderrWritten_ = 0;
                stderrWindow_ = second;
            }
            if (stderrWritten_ < options_.peerLinesPerSecond) {
                ++stderrWritten_;
            } else {
                ++stderrHeld_;
                toStandardError = false;
            }
        }
        log_.push_back(line);
        while (log_.size() > logLimit) log_.pop_front();
    }
    // Written after the lock is released, so a slow standard error does not hold up the transport.
    if (heldBack) std::clog << "LFNET (" << heldBack << " more connection and envelope lines not written here)\n";
    if (toStandardError) std::clog << "LFNET " << line << '\n';
}

std::vector<std::string> LocalTransport::diagnostics() const {
    std::lock_guard lock(mutex_);
    // A copy, oldest first, which includes the peer lines kept off standard error.
    return {log_.begin(), log_.end()};
}

}  // namespace lanternfig
