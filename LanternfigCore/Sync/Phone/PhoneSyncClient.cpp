/*
 * Runs the phone's end of the sync: it receives envelopes from paired and nearby computers, keeps
 * what they report, and seals and sends the phone's own messages. After start, one receive loop on
 * the actor's strand takes envelopes from the transport and dispatch hands each to the handler for
 * its kind. Calls from outside reach the same state through onStrand, so the maps need no locks.
 * Changes go out as events, after which the application reads the lists again.
 */
#include "Sync/Phone/PhoneSyncClient.h"

#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "Support/UnicodeText.h"
#include "Sync/Crypto/SealedChannel.h"
#include "Sync/Messages/MacAdvert.h"
#include "Sync/Phone/PhoneSyncClientInternals.h"
#include "Sync/Transport/SleepOnTimer.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"

namespace lanternfig {

// The four required parts are checked here because the constructor already dereferences the
// signer. The client must be owned by a shared_ptr: start and the forwarder rely on
// weak_from_this, which is empty until that owner exists.
std::shared_ptr<PhoneSyncClient> PhoneSyncClient::make(asio::any_io_executor executor, Parts parts) {
    if (!parts.signer || !parts.trust || !parts.keys || !parts.transport) {
        throw std::invalid_argument("PhoneSyncClient::make: signer, trust, keys and transport are required");
    }
    if (!parts.now) parts.now = Timestamp::now;
    if (!parts.sleep) parts.sleep = sleepOnTimer;
    // By default the wanted port is used unchanged: 8080 stays 8080.
    if (!parts.tunnelListenPort) parts.tunnelListenPort = [](std::uint16_t port) { return port; };
    return std::shared_ptr<PhoneSyncClient>(new PhoneSyncClient(std::move(executor), std::move(parts)));
}

PhoneSyncClient::PhoneSyncClient(asio::any_io_executor executor, Parts parts)
    : PhoneSyncClient(std::move(executor), std::move(parts), PhoneClientEventStream::make()) {}

// Taking the pair as a parameter lets one call of PhoneClientEventStream::make fill two members
// with matching ends. The signer is copied, not moved, because device_ still reads its public key
// from parts.
PhoneSyncClient::PhoneSyncClient(asio::any_io_executor executor, Parts parts,
                                 std::pair<PhoneClientEventStream, PhoneClientEventStream::Continuation> events)
    : actor_(executor),
      executor_(executor),
      signer_(parts.signer),
      device_(DeviceInfo::make(parts.name, DeviceRole::phone, parts.signer->publicKey())),
      trust_(std::move(parts.trust)),
      keys_(std::move(parts.keys)),
      transport_(std::move(parts.transport)),
      commandLifetime_(parts.commandLifetime),
      tunnelListenPort_(std::move(parts.tunnelListenPort)),
      now_(std::move(parts.now)),
      sleep_(std::move(parts.sleep)),
      eventContinuation_(std::move(events.second)),
      events_(std::move(events.first)) {}

// The receive loop holds the client weakly and drops what arrives once the
// client is gone; the forwarder's functions hold it weakly too.
PhoneSyncClient::~PhoneSyncClient() = default;

// A plain call rather than a turn on the strand, so events_ has its own mutex.
PhoneClientEventStream PhoneSyncClient::events() {
    std::lock_guard lock(eventsLock_);
    return PhoneClientEventStream::takeOnce(events_);
}

void PhoneSyncClient::yieldEvent(PhoneClientEvent::Value value) {
    eventContinuation_.yield(PhoneClientEvent{std::move(value)});
}

// The queued work holds the client weakly: if the client is gone when its turn comes, the
// operation is dropped unrun. Once started, self keeps the client alive until the operation
// finishes.
void PhoneSyncClient::spawnOnStrand(std::function<asio::awaitable<void>(PhoneSyncClient&)> operation) {
    actor_.spawn([weak = weak_from_this(), operation = std::move(operation)]() -> asio::awaitable<void> {
        if (auto self = weak.lock()) co_await operation(*self);
    });
}

// Both sizes are read in one turn on the strand, so the sum describes a single moment.
asio::awaitable<std::size_t> PhoneSyncClient::waitingRequests() {
    return onStrand([](PhoneSyncClient& client) -> asio::awaitable<std::size_t> {
        co_return client.waiting_.size() + client.waitingTunnel_.size();
    });
}

// ---- start, stop and the receive loop ----

asio::awaitable<void> PhoneSyncClient::start() {
    return onStrand([](PhoneSyncClient& client) -> asio::awaitable<void> {
        // A second start while the loop is set up does nothing, so there is one subscription at a
        // time; stop clears task_, and the next start subscribes afresh.
        if (client.task_) co_return;
        EnvelopeStream stream = client.transport_->subscribe(client.device_.id);
        client.ensureForwarder();
        client.task_ = CancellableTask::spawn(
            client.actor_.strand(), [weak = client.weak_from_this(), stream = std::move(stream)]() mutable {
                // The client owns the task, so a strong reference in the loop would be a cycle and
                // the destructor would not run.
                return receiveLoop(std::move(weak), std::move(stream));
            });
    });
}

asio::awaitable<void> PhoneSyncClient::stop() {
    return onStrand([](PhoneSyncClient& client) -> asio::awaitable<void> {
        // Only the loop ends here. The discovered computers, the snapshots and the forwarder stay
        // as they are.
        if (client.task_) client.task_->cancel();
        client.task_.reset();
        co_return;
    });
}

// One forwarder for the client's life: its sessions outlive a stop and a new
// start, and frames from the computer keep reaching them.
void PhoneSyncClient::ensureForwarder() {
    if (forwarder_) return;
    std::weak_ptr<PhoneSyncClient> weak = weak_from_this();
    forwarder_ = TunnelForwarder::make(
        executor_,
        [weak](Uuid session, TunnelFrame frame) { return forwardFrame(weak, session, std::move(frame)); },
        [weak](Uuid session) {
            // The end of a session is handled in a strand turn of its own, whatever thread the
            // forwarder calls from.
            if (auto self = weak.lock()) {
                self->spawnOnStrand([session](PhoneSyncClient& client) -> asio::awaitable<void> {
                    client.tunnelEnded(session);
                    co_return;
                });
            }
        },
        now_, [weak](Uuid session) { return awaitTunnelRoom(weak, session); });
}

// A plain function, not a lambda: the frame is a coroutine parameter here.
asio::awaitable<void> PhoneSyncClient::forwardFrame(std::weak_ptr<PhoneSyncClient> weak, Uuid session,
                                                    TunnelFrame frame) {
    auto self = weak.lock();
    if (!self) co_return;
    auto sending = self->onStrand([session, frame = std::move(frame)](PhoneSyncClient& client) mutable {
        return client.sendTunnelFrame(session, std::move(frame));
    });
    // The strong reference is given up before the wait, so this frame is not what keeps the client
    // alive while a send is pending.
    self.reset();
    co_await std::move(sending);
}

// The client is locked anew for each envelope and released at the end of the pass, so waiting in
// next() does not hold it. The loop ends when the stream yields nothing more.
asio::awaitable<void> PhoneSyncClient::receiveLoop(std::weak_ptr<PhoneSyncClient> weak, EnvelopeStream stream) {
    while (auto envelope = co_await stream.next()) {
        auto self = weak.lock();
        if (!self) continue;
        try {
            co_await self->dispatch(std::move(*envelope), stream);
        } catch (const std::exception&) {
            // A handler that failed drops its envelope; the loop goes on.
        }
    }
}

// The loop awaits this before it takes the next envelope, so envelopes are handled in the order of
// the stream, and a slow offer or tunnel write delays those behind it.
asio::awaitable<void> PhoneSyncClient::dispatch(SyncEnvelope envelope, EnvelopeStream& stream) {
    using Kind = SyncEnvelope::Kind;
    switch (envelope.kind) {
        case Kind::advert: onAdvert(envelope); break;
        case Kind::pairOffer: co_await onOffer(std::move(envelope)); break;
        case Kind::pairDecision: onDecision(envelope); break;
        case Kind::state: onState(envelope); break;
        case Kind::result: onResult(envelope); break;
        case Kind::revoke: onRevoke(envelope); break;
        case Kind::tunnelReply: onTunnelReply(envelope); break;
        case Kind::tunnelData: {
            // The run is drawn from this envelope and the stream together, which is why dispatch
            // needs the stream by reference.
            auto run = TunnelEnvelopes::queuedRun(std::move(envelope), stream);
            co_await onTunnelData(std::move(run));
            break;
        }
        case Kind::pairCommit:
        case Kind::pairReveal:
        case Kind::command:
        case Kind::tunnelOpen:
            break;  // only a computer receives these
    }
}

// ---- adverts, snapshots and the two lists ----

// Adverts are not authenticated: they only feed the list of computers to pair with.
void PhoneSyncClient::onAdvert(const SyncEnvelope& envelope) {
    MacAdvert advert;
    try {
        advert = decodeMacAdvert(textOfBytes(envelope.body));
    } catch (const std::exception&) {
        return;
    }
    // The newest advert of a sender replaces its earlier one. The false is only a filler:
    // availableMacsHere works the flag out at each reading, since the paired computers may change
    // in between.
    discovered_.insert_or_assign(envelope.from, DiscoveredMac{envelope.from, advert.name, advert.pairing, false});
    yieldEvent(PhoneClientEvent::StateChanged{});
}

void PhoneSyncClient::onState(const SyncEnvelope& envelope) {
    auto checked = checkSigned<SyncSnapshot>(envelope, SignedDomain::snapshot, syncSnapshotFromJson);
    // The signed payload must name the sender of the envelope, or one computer's snapshot could be
    // filed under another's id.
    if (!checked || checked->payload.macID != envelope.from) return;
    auto stored = states_.find(envelope.from);
    // Sequences must rise strictly: with 7 stored, 6 and 7 are dropped and 8 is taken. A first
    // snapshot has nothing to be compared with, so it is accepted without marking the connection
    // as proven.
    if (stored != states_.end() && stored->second.snapshot.sequence >= checked->payload.sequence) return;
    // Newer than any before it: no copy of an earlier one.
    if (stored != states_.end()) transport_->markProven(envelope.from, envelope.id);
    states_.insert_or_assign(envelope.from, MacSnapshot{std::move(checked->payload), now_()});
    trust_->touch(envelope.from, now_());
    yieldEvent(PhoneClientEvent::StateChanged{});
}

asio::awaitable<std::vector<DiscoveredMac>> PhoneSyncClient::availableMacs() {
    return onStrand([](PhoneSyncClient& client) -> asio::awaitable<std::vector<DiscoveredMac>> {
        co_return client.availableMacsHere();
    });
}

std::vector<DiscoveredMac> PhoneSyncClient::availableMacsHere() {
    std::set<std::string, std::less<>> pairedIDs;
    std::set<std::string, std::less<>> pairedNames;
    for (const auto& entry : trust_->all()) {
        // Entries that are no longer active are skipped, so a computer unpaired here can be
        // offered for pairing again once it has advertised.
        if (!entry.isActive() || entry.info.role != DeviceRole::mac) continue;
        pairedIDs.insert(entry.info.id);
        pairedNames.insert(entry.info.name);
    }
    std::vector<std::pair<std::string, DiscoveredMac>> keyed;
    for (const auto& [id, mac] : discovered_) {
        if (pairedIDs.count(id)) continue;
        // A copy, so the flag set for this reading does not stay in discovered_.
        DiscoveredMac listed = mac;
        listed.replacesPairedMac = pairedNames.count(mac.name) != 0;
        // UTF-8 compared bytewise orders by scalar value.
        keyed.emplace_back(unicode::nfc(mac.name), std::move(listed));
    }
    // The order is case-sensitive: "Zoe" comes before "adam", since Z is 0x5A and a is 0x61.
    // Computers with equal names keep the order they were collected in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DiscoveredMac> sorted;
    for (auto& [key, mac] : keyed) sorted.push_back(std::move(mac));
    return sorted;
}

asio::awaitable<std::vector<MacState>> PhoneSyncClient::macs() {
    return onStrand([](PhoneSyncClient& client) -> asio::awaitable<std::vector<MacState>> {
        co_return client.macsHere();
    });
}

// Inactive entries stay in this list, marked revoked, unlike in availableMacsHere. A computer
// without an accepted snapshot appears with snapshot and receivedAt empty.
std::vector<MacState> PhoneSyncClient::macsHere() {
    std::vector<MacState> list;
    for (const auto& entry : trust_->all()) {
        if (entry.info.role != DeviceRole::mac) continue;
        MacState state;
        state.mac = entry.info;
        if (auto found = states_.find(entry.info.id); found != states_.end()) {
            state.snapshot = found->second.snapshot;
            state.receivedAt = found->second.at;
        }
        // Two sources count: the trust entry covers a revocation made here, revokedByPeer_ one by
        // the computer, which can be known while the entry is still active.
        state.revoked = !entry.isActive() || revokedByPeer_.count(entry.info.id) != 0;
        state.keyMissing = entry.isActive() && !keys_->key(entry.info.id);
        list.push_back(std::move(state));
    }
    return list;
}

// ---- sending, opening and signing ----

std::optional<Bytes> PhoneSyncClient::seal(SyncEnvelope::Kind kind, const std::string& macID,
                                           const SignedMessage& message) {
    auto key = keys_->key(macID);
    if (!key) return std::nullopt;
    std::string json;
    try {
        json = encodeSignedMessage(message);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Kind, sender and receiver go in as associated data, and the other end must present the same
    // three to open the body. They have to match what sendEnvelope writes into the envelope.
    return SealedChannel::seal(bytesOfText(json), key->view(), SealedChannel::aad(kind, device_.id, macID));
}

asio::awaitable<void> PhoneSyncClient::sendSealed(SyncEnvelope::Kind kind, const std::string& macID,
                                                  const SignedMessage& message) {
    auto body = seal(kind, macID, message);
    // A missing key or a message that cannot be encoded ends here without a word to the caller.
    if (!body) co_return;
    co_await sendEnvelope(kind, macID, std::move(*body), now_());
}

asio::awaitable<void> PhoneSyncClient::send(SyncEnvelope::Kind kind, const std::string& macID, Bytes body) {
    co_await sendEnvelope(kind, macID, std::move(body), now_());
}

// Failures to make an id or to send are swallowed, so completion does not mean the envelope left.
// A caller that needs certainty has to wait for an answer.
asio::awaitable<void> PhoneSyncClient::sendEnvelope(SyncEnvelope::Kind kind, const std::string& macID, Bytes body,
                                                    Timestamp sentAt) {
    SyncEnvelope envelope;
    try {
        envelope.id = SyncEnvelope::freshID();
    } catch (const std::exception&) {
        co_return;
    }
    envelope.kind = kind;
    envelope.from = device_.id;
    envelope.to = macID;
    envelope.body = std::move(body);
    envelope.sentAt = sentAt;
    try {
        co_await transport_->send(std::move(envelope));
    } catch (const std::exception&) {
    }
}

std::optional<SignedMessage> PhoneSyncClient::openSealed(const SyncEnvelope& envelope) {
    // The sender's id is only a claim at this point; it chooses the key, and a body sealed under
    // another key does not open.
    auto key = keys_->key(envelope.from);
    if (!key) return std::nullopt;
    auto plaintext = SealedChannel::open(envelope.body, key->view(), SealedChannel::aad(envelope));
    if (!plaintext) return std::nullopt;
    // Not yet a proof that the connection is the computer's: anyone can send
    // a copy of a sealed body it saw. The handlers prove it once the message
    // passed a check a copy cannot.
    try {
        return decodeSignedMessage(textOfBytes(*plaintext));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The work captures its own copies of the signer, payload, domain and id instead of the client,
// because it runs off the strand and must not touch client state. Other turns run during the wait,
// so whatever the caller checked before, such as the pairing, may have changed when this returns.
asio::awaitable<SignedMessage> PhoneSyncClient::signOffStrand(Bytes payload, std::string_view domain) {
    // A signer may wait for a person: the strand stays free meanwhile.
    auto signing = asio::co_spawn(
        executor_,
        [signer = signer_, payload = std::move(payload), domain = std::string(domain),
         id = device_.id]() -> asio::awaitable<SignedMessage> {
            // co_spawn may start inline, still inside the strand's turn: leave it first.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            co_return SignedMessage::signPayload(payload, domain, id, *signer);
        },
        asio::use_awaitable);
    co_return co_await std::move(signing);
}

// An active trust entry alone is not enough: it may belong to a device that is not a computer, or
// to one that has revoked this phone.
bool PhoneSyncClient::pairedAndNotRevoking(const std::string& macID) {
    auto mac = trust_->activeDevice(macID);
    return mac && mac->info.role == DeviceRole::mac && revokedByPeer_.count(macID) == 0;
}

}  // namespace lanternfig
