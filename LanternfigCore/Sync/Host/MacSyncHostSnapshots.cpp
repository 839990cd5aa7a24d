// Snapshots for the paired phones and adverts for everyone on the network.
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
    // A hello proves nothing, so anyone can send one in a paired phone's name.
    const Timestamp now = now_();
    if (auto last = helloAnswered_.find(envelope.from); last != helloAnswered_.end()) {
        // A clock set back does not hold the answers back for as long.
        if (now - last->second < helloAnswerInterval && !(now < last->second)) co_return;
    }
    helloAnswered_.insert_or_assign(envelope.from, now);
    std::vector<std::string> recipients{envelope.from};
    co_await sendSnapshot(std::move(recipients), std::move(envelope.id));
}

asio::awaitable<void> MacSyncHost::sendSnapshot(std::vector<std::string> recipients,
                                                std::optional<std::string> answering) {
    if (recipients.empty()) co_return;
    const std::vector<Server> servers = lastServers_;
    const bool canStop = canStop_;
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
    snapshot.canStopServers = canStop;
    for (const auto& server : servers) {
        if (server.state == ServerState::disappeared) continue;
        ServerSnapshot row(server);
        row.shared = isShared_(server) && server.endpoint.exposure == Exposure::loopback;
        snapshot.servers.push_back(std::move(row));
    }
    auto message = sign(toJson(snapshot), SignedDomain::snapshot);
    if (!message) co_return;
    for (const auto& phone : recipients) co_await sendSealed(SyncEnvelope::Kind::state, phone, *message, answering);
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
