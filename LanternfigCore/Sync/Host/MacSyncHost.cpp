#include "Sync/Host/MacSyncHost.h"

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <stdexcept>

#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Crypto/SealedChannel.h"
#include "Sync/Host/MacSyncHostInternals.h"
#include "Sync/Transport/SleepOnTimer.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"

namespace lanternfig {

std::shared_ptr<MacSyncHost> MacSyncHost::make(asio::any_io_executor executor, Parts parts) {
    if (!parts.signer || !parts.trust || !parts.keys || !parts.transport || !parts.stopper) {
        throw std::invalid_argument("MacSyncHost::make: signer, trust, keys, transport and stopper are required");
    }
    if (!parts.isShared) parts.isShared = [](const Server&) { return false; };
    if (!parts.now) parts.now = Timestamp::now;
    if (!parts.sleep) parts.sleep = sleepOnTimer;
    return std::shared_ptr<MacSyncHost>(new MacSyncHost(std::move(executor), std::move(parts)));
}

MacSyncHost::MacSyncHost(asio::any_io_executor executor, Parts parts)
    : MacSyncHost(std::move(executor), std::move(parts), MacHostEventStream::make()) {}

MacSyncHost::MacSyncHost(asio::any_io_executor executor, Parts parts,
                         std::pair<MacHostEventStream, MacHostEventStream::Continuation> events)
    : actor_(std::move(executor)),
      signer_(parts.signer),
      device_(DeviceInfo::make(parts.name, DeviceRole::mac, parts.signer->publicKey())),
      hostName_(std::move(parts.hostName)),
      trust_(parts.trust),
      transport_(std::move(parts.transport)),
      validator_(parts.validator ? parts.validator
                                 : std::make_shared<CommandValidator>(device_.id, parts.trust,
                                                                      CommandValidator::Limits{}, std::nullopt,
                                                                      parts.now())),
      stopper_(std::move(parts.stopper)),
      isShared_(std::move(parts.isShared)),
      tunnelLifetime_(parts.tunnelLifetime),
      now_(parts.now),
      sleep_(std::move(parts.sleep)),
      revealPatience_(parts.revealPatience),
      keys_(std::move(parts.keys), parts.now),
      eventContinuation_(std::move(events.second)),
      events_(std::move(events.first)) {}

// The receive loop holds the host weakly and is not cancelled here: it drops
// what arrives once the host is gone, until its stream ends. The tunnel
// service closes its connections when it goes.
MacSyncHost::~MacSyncHost() = default;

MacHostEventStream MacSyncHost::events() {
    std::lock_guard lock(eventsLock_);
    return MacHostEventStream::takeOnce(events_);
}

void MacSyncHost::spawnOnStrand(std::function<asio::awaitable<void>(MacSyncHost&)> operation) {
    actor_.spawn([weak = weak_from_this(), operation = std::move(operation)]() -> asio::awaitable<void> {
        if (auto self = weak.lock()) co_await operation(*self);
    });
}

void MacSyncHost::yieldEvent(MacHostEvent::Value value) {
    eventContinuation_.yield(MacHostEvent{std::move(value)});
}

asio::awaitable<std::size_t> MacSyncHost::cachedPairKeys() {
    return onStrand([](MacSyncHost& host) -> asio::awaitable<std::size_t> {
        co_return host.keys_.size();
    });
}

void MacSyncHost::proven(const std::string& deviceID, const std::string& envelopeID) {
    transport_->markProven(deviceID, envelopeID);
}

// ---- start, stop and the receive loop ----

asio::awaitable<void> MacSyncHost::start() {
    // The start reaches the strand two hops later than a `stop` posted right
    // after it: the count taken now tells startHere that it was overtaken.
    const std::uint64_t stopsBefore = stops_.load();
    return onStrand([stopsBefore](MacSyncHost& host) { return host.startHere(stopsBefore); });
}

asio::awaitable<void> MacSyncHost::startHere(std::uint64_t stopsBefore) {
    // Overtaken by a stop: a receive loop started now would wait on the
    // executor for good, after its owner has let it go.
    if (task_ || stops_.load() != stopsBefore) co_return;
    EnvelopeStream stream = transport_->subscribe(device_.id);
    startTunnelService();
    task_ = CancellableTask::spawn(actor_.strand(), [weak = weak_from_this(), stream = std::move(stream)]() mutable {
        return receiveLoop(std::move(weak), std::move(stream));
    });
    co_await sendAdvert();
}

void MacSyncHost::stop() {
    ++stops_;
    // Holds the host until then: its owner may let it go right after this
    // call, and the receive loop, which holds it only weakly, would wait on.
    actor_.post([self = shared_from_this()] {
        if (self->attemptWatch_) self->attemptWatch_->cancel();
        for (const auto& [phone, timer] : self->helloTimers_) timer.cancel();
        self->helloTimers_.clear();
        self->hellos_.clear();
        if (!self->task_) return;
        self->task_->cancel();
        self->task_.reset();
    });
}

asio::awaitable<void> MacSyncHost::receiveLoop(std::weak_ptr<MacSyncHost> weak, EnvelopeStream stream) {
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

asio::awaitable<void> MacSyncHost::dispatch(SyncEnvelope envelope, EnvelopeStream& stream) {
    using Kind = SyncEnvelope::Kind;
    switch (envelope.kind) {
        case Kind::advert: co_await onHello(std::move(envelope)); break;
        case Kind::pairCommit: co_await onCommit(std::move(envelope)); break;
        case Kind::pairReveal: co_await onReveal(std::move(envelope)); break;
        case Kind::pairDecision: onDecision(envelope); break;
        case Kind::command: co_await onCommand(std::move(envelope)); break;
        case Kind::revoke: onRevoke(envelope); break;
        case Kind::tunnelOpen: co_await onTunnelOpen(std::move(envelope)); break;
        case Kind::tunnelData: {
            auto run = TunnelEnvelopes::queuedRun(std::move(envelope), stream);
            co_await onTunnelData(std::move(run));
            break;
        }
        case Kind::pairOffer:
        case Kind::state:
        case Kind::result:
        case Kind::tunnelReply:
            break;
    }
}

// ---- sealed and plain sending ----

std::optional<SecretBytes> MacSyncHost::pairKey(const std::string& deviceID) {
    // Only an active paired device has a key worth asking the keyring for.
    if (!trust_->activeDevice(deviceID)) return std::nullopt;
    return keys_.key(deviceID);
}

std::optional<Bytes> MacSyncHost::sealFor(SyncEnvelope::Kind kind, const std::string& to, ByteView plaintext) {
    auto key = pairKey(to);
    if (!key) return std::nullopt;
    return SealedChannel::seal(plaintext, key->view(), SealedChannel::aad(kind, device_.id, to));
}

asio::awaitable<void> MacSyncHost::sendSealed(SyncEnvelope::Kind kind, const std::string& to,
                                              const SignedMessage& message,
                                              std::optional<HeldHellos::Asker> answering) {
    std::string json;
    try {
        json = encodeSignedMessage(message);
    } catch (const std::exception&) {
        co_return;
    }
    auto sealed = sealFor(kind, to, bytesOfText(json));
    if (!sealed) co_return;
    std::optional<std::string> recipient = to;
    co_await sendPlain(kind, std::move(recipient), std::move(*sealed), std::move(answering));
}

std::optional<SignedMessage> MacSyncHost::openSealed(const SyncEnvelope& envelope) {
    auto key = pairKey(envelope.from);
    if (!key) return std::nullopt;
    auto plaintext = SealedChannel::open(envelope.body, key->view(), SealedChannel::aad(envelope));
    if (!plaintext) return std::nullopt;
    // Not yet a proof that the connection is the device's: a stranger can
    // send a copy of a sealed body it saw. Each handler proves it once the
    // message passed a check a copy cannot.
    try {
        return decodeSignedMessage(textOfBytes(*plaintext));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

asio::awaitable<void> MacSyncHost::sendPlain(SyncEnvelope::Kind kind, std::optional<std::string> to, Bytes body,
                                             std::optional<HeldHellos::Asker> answering) {
    // A new id, this computer as sender, the clock's time; a failure is dropped.
    SyncEnvelope envelope;
    try {
        envelope.id = SyncEnvelope::freshID();
    } catch (const CryptoFailure&) {
        co_return;
    }
    envelope.kind = kind;
    envelope.from = device_.id;
    envelope.to = std::move(to);
    envelope.body = std::move(body);
    envelope.sentAt = now_();
    try {
        if (answering && answering->way) {
            // A connection that closed meanwhile took its asker with it.
            co_await transport_->answerOn(std::move(envelope), *answering->way);
        } else if (answering) {
            co_await transport_->answer(std::move(envelope), answering->envelopeID);
        } else {
            co_await transport_->send(std::move(envelope));
        }
    } catch (const std::exception&) {
    }
}

std::optional<SignedMessage> MacSyncHost::sign(const Json& value, std::string_view domain) {
    try {
        return SignedMessage::signPayload(bytesOfText(SyncCoding::encode(value)), domain, device_.id, *signer_);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace lanternfig
