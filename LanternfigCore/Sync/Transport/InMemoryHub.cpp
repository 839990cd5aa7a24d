/*
 * Moves envelopes between devices in one process. An endpoint's send enters deliver, which logs
 * the envelope, lets the hook replace it and passes each result to route. Route yields an
 * addressed envelope to its device's streams or leaves it pending, while a broadcast is retained
 * and yielded to the other devices. Subscribing enters attach, which replays what was kept before
 * the new stream joins the live ones.
 */
#include "Sync/Transport/InMemoryHub.h"

#include <algorithm>

namespace lanternfig {

namespace {

class HubEndpoint final : public SyncTransport {
public:
    HubEndpoint(std::shared_ptr<InMemoryHub> hub, std::string deviceID)
        : hub_(std::move(hub)), deviceID_(std::move(deviceID)) {}

    asio::awaitable<void> send(SyncEnvelope envelope) override {
        hub_->deliver(envelope);
        co_return;
    }

    // The id given here, not the endpoint's own, names the subscription.
    EnvelopeStream subscribe(std::string_view deviceID) override {
        auto [stream, continuation] = EnvelopeStream::make();
        hub_->attach(std::move(continuation), std::string(deviceID));
        // A structured binding is not moved implicitly on return, hence the explicit move.
        return std::move(stream);
    }

private:
    std::shared_ptr<InMemoryHub> hub_;
    std::string deviceID_;
};

std::string retainedKey(const SyncEnvelope& envelope) {
    return envelope.from + "|" + std::string(rawValue(envelope.kind));
}

}  // namespace

std::shared_ptr<InMemoryHub> InMemoryHub::make() { return std::shared_ptr<InMemoryHub>(new InMemoryHub()); }

std::unique_ptr<SyncTransport> InMemoryHub::endpoint(std::string deviceID) {
    return std::make_unique<HubEndpoint>(shared_from_this(), std::move(deviceID));
}

InMemoryHub::Tamper InMemoryHub::tamper() const {
    std::lock_guard lock(mutex_);
    return tamper_;
}

void InMemoryHub::setTamper(Tamper tamper) {
    std::lock_guard lock(mutex_);
    tamper_ = std::move(tamper);
}

std::vector<SyncEnvelope> InMemoryHub::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void InMemoryHub::deliver(const SyncEnvelope& envelope) {
    std::vector<SyncEnvelope> routed;
    {
        std::lock_guard lock(mutex_);
        log_.push_back(envelope);
        // The hook runs with the lock held, so it must not call back into the hub: the mutex is
        // not recursive. An empty result drops the envelope, though the log still has it.
        if (tamper_) {
            routed = tamper_(envelope);
        } else {
            routed.push_back(envelope);
        }
    }
    for (const auto& each : routed) {
        std::lock_guard lock(mutex_);
        route(each);
    }
}

void InMemoryHub::route(const SyncEnvelope& envelope) {
    if (envelope.to) {
        auto found = subscribers_.find(*envelope.to);
        if (found != subscribers_.end() && !found->second.empty()) {
            for (const auto& continuation : found->second) continuation.yield(envelope);
            return;
        }
        auto& queue = pending_[*envelope.to];
        // Only the newest state of each sender matters to a device that is not there yet.
        if (envelope.kind == SyncEnvelope::Kind::state) {
            // The newer state also goes to the back: [state of A, state of B] plus a state of A
            // becomes [state of B, state of A].
            std::erase_if(queue, [&](const SyncEnvelope& waiting) {
                return waiting.kind == SyncEnvelope::Kind::state && waiting.from == envelope.from;
            });
        }
        queue.push_back(envelope);
        return;
    }
    retained_.insert_or_assign(retainedKey(envelope), envelope);
    for (const auto& [deviceID, continuations] : subscribers_) {
        if (deviceID == envelope.from) continue;
        for (const auto& continuation : continuations) continuation.yield(envelope);
    }
}

void InMemoryHub::attach(EnvelopeStream::Continuation continuation, const std::string& deviceID) {
    // Replay and registration share one hold of the lock, so an envelope routed meanwhile is
    // neither missed nor yielded twice.
    std::lock_guard lock(mutex_);
    for (const auto& [key, envelope] : retained_) {
        if (envelope.from != deviceID) continuation.yield(envelope);
    }
    if (auto found = pending_.find(deviceID); found != pending_.end()) {
        for (const auto& envelope : found->second) continuation.yield(envelope);
        // Pending envelopes go to the first subscription alone; a later one for the same device is
        // replayed just the retained broadcasts.
        pending_.erase(found);
    }
    subscribers_[deviceID].push_back(std::move(continuation));
}

}  // namespace lanternfig
