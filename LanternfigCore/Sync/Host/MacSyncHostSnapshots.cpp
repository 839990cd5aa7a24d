// Snapshots for the paired phones and adverts for everyone on the network.
#include <asio/this_coro.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Sync/Host/MacSyncHost.h"
#include "Sync/Host/MacSyncHostInternals.h"
#include "Sync/Messages/MacAdvert.h"
#include "Sync/Messages/SyncSnapshot.h"

namespace lanternfig {

namespace {

// Whole milliseconds since 1970, the fraction cut off; a time before 1970 or
// beyond the counter's range counts as 0 or its largest value, so a broken
// clock can only leave the sequence to count up by one.
std::uint64_t wholeMilliseconds(Timestamp at) {
    const double ms = std::floor(at.millisecondsSince1970());
    if (!(ms > 0)) return 0;
    if (ms >= 18446744073709549568.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

}  // namespace

asio::awaitable<std::vector<TrustedDevice>> MacSyncHost::pairedPhones() {
    return onStrand([](MacSyncHost& host) -> asio::awaitable<std::vector<TrustedDevice>> {
        co_return host.pairedPhonesHere();
    });
}

std::vector<TrustedDevice> MacSyncHost::pairedPhonesHere() {
    std::vector<TrustedDevice> phones;
    for (auto& device : trust_->all()) {
        if (device.info.role == DeviceRole::phone) phones.push_back(std::move(device));
    }
    return phones;
}

asio::awaitable<void> MacSyncHost::publish(std::vector<Server> servers, bool canStopServers) {
    return onStrand([servers = std::move(servers), canStopServers](MacSyncHost& host) mutable {
        return host.publishHere(std::move(servers), canStopServers);
    });
}

asio::awaitable<void> MacSyncHost::publishHere(std::vector<Server> servers, bool canStopServers) {
    listed_.clear();
    for (const auto& server : servers) listed_.insert(server.id);
    canStop_ = canStopServers;
    lastServers_ = std::move(servers);
    std::vector<std::string> recipients;
    for (const auto& phone : pairedPhonesHere()) {
        if (phone.isActive()) recipients.push_back(phone.info.id);
    }
    co_await sendSnapshot(std::move(recipients));
}

asio::awaitable<void> MacSyncHost::onHello(SyncEnvelope envelope) {
    // Only a phone's hello (an empty body) from an active paired phone is answered.
    if (!envelope.body.empty()) co_return;
    auto sender = trust_->activeDevice(envelope.from);
    if (!sender || sender->info.role != DeviceRole::phone) co_return;
    heardFrom(envelope);
    // A hello proves nothing, so anyone can send one in a paired phone's
    // name: the phone's answers are paced, and none is left out.
    const Timestamp now = now_();
    const auto way = transport_->wayOf(envelope.from, envelope.id);
    HeldHellos::Asker asker{envelope.id, way};
    const auto arrival = hellos_.arrived(envelope.from, std::move(asker), now,
                                         [this](std::uint64_t way) { return transport_->wayOpen(way); });
    if (arrival.answerNow) {
        auto askers = hellos_.take(envelope.from, now);
        co_await answerHellos(envelope.from, std::move(askers));
        co_return;
    }
    // Held: strangers crowding the phone's address must not get its
    // connection closed before the answer is written. The hold outlasts the
    // phone's second by another, for a timer that wakes late and the write;
    // no longer.
    if (way) transport_->holdForAnswer(*way, hellos_.dueIn(envelope.from, now).value_or(0) + helloAnswerInterval);
    if (arrival.startTimer) startHelloTimer(envelope.from, *arrival.startTimer);
}

void MacSyncHost::startHelloTimer(const std::string& phone, double seconds) {
    auto wait = [weak = weak_from_this(), sleep = sleep_, phone, seconds] {
        return answerWhenDue(weak, sleep, phone, seconds);
    };
    // A handle left over from an earlier timer belongs to one that has ended.
    helloTimers_.insert_or_assign(phone, CancellableTask::spawn(actor_.strand(), std::move(wait)));
}

asio::awaitable<void> MacSyncHost::answerWhenDue(std::weak_ptr<MacSyncHost> weak, Sleep sleep, std::string phone,
                                                 double seconds) {
    // The clock decides, not the sleep: a sleep that ends early sleeps again for the rest.
    for (double wait = seconds;;) {
        co_await sleep(wait);
        const auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        const Timestamp now = self->now_();
        const auto due = self->hellos_.dueIn(phone, now);
        if (due && *due > 0) {
            wait = *due;
            continue;
        }
        // Hellos that come while these are answered wait for a timer of their own.
        self->hellos_.timerEnded(phone);
        if (!due) co_return;
        auto askers = self->hellos_.take(phone, now);
        co_await self->answerHellos(phone, std::move(askers));
        co_return;
    }
}

asio::awaitable<void> MacSyncHost::answerHellos(std::string phone, std::vector<HeldHellos::Asker> askers) {
    if (askers.empty()) co_return;
    auto message = snapshotMessage();
    if (!message) co_return;
    for (auto& asker : askers) {
        std::optional<HeldHellos::Asker> answering = std::move(asker);
        co_await sendSealed(SyncEnvelope::Kind::state, phone, *message, std::move(answering));
    }
}

void MacSyncHost::forgetHellos(const std::string& phone) {
    hellos_.forget(phone);
    if (auto timer = helloTimers_.find(phone); timer != helloTimers_.end()) {
        timer->second.cancel();
        helloTimers_.erase(timer);
    }
}

asio::awaitable<void> MacSyncHost::sendSnapshot(std::vector<std::string> recipients) {
    if (recipients.empty()) co_return;
    auto message = snapshotMessage();
    if (!message) co_return;
    for (const auto& phone : recipients) co_await sendSealed(SyncEnvelope::Kind::state, phone, *message);
}

std::optional<SignedMessage> MacSyncHost::snapshotMessage() {
    const Timestamp generatedAt = now_();
    const std::uint64_t clockNumber = wholeMilliseconds(generatedAt);
    const std::uint64_t next = sequence_ == std::numeric_limits<std::uint64_t>::max() ? sequence_ : sequence_ + 1;
    sequence_ = std::max(clockNumber, next);

    SyncSnapshot snapshot;
    snapshot.macID = device_.id;
    snapshot.macName = device_.name;
    snapshot.hostName = hostName_;
    snapshot.generatedAt = generatedAt;
    snapshot.sequence = sequence_;
    snapshot.canStopServers = canStop_;
    for (const auto& server : lastServers_) {
        if (server.state == ServerState::disappeared) continue;
        ServerSnapshot row(server);
        row.shared = isShared_(server) && server.endpoint.exposure == Exposure::loopback;
        snapshot.servers.push_back(std::move(row));
    }
    return sign(toJson(snapshot), SignedDomain::snapshot);
}

bool MacSyncHost::pairingWindowOpen() { return pairingOpenUntil_ && *pairingOpenUntil_ > now_(); }

asio::awaitable<void> MacSyncHost::sendAdvert() {
    Bytes body;
    try {
        const std::string json = encodeMacAdvert(MacAdvert{device_.name, pairingWindowOpen()});
        body.assign(json.begin(), json.end());
    } catch (const std::exception&) {
        co_return;
    }
    co_await sendPlain(SyncEnvelope::Kind::advert, std::nullopt, std::move(body));
}

}  // namespace lanternfig
