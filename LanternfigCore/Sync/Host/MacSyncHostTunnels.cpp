// Tunnel grants: a paired phone reaches a shared server on this computer's
// loopback address through the tunnel service.
#include "Sync/Host/MacSyncHost.h"
#include "Sync/Host/MacSyncHostInternals.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"

namespace lanternfig {

namespace {

// How far ahead of this computer's clock a request may be dated, and its longest life.
constexpr double tunnelClockSkew = 30;
constexpr double tunnelRequestLifetime = 120;
// How long past its expiry a request id is remembered.
constexpr double tunnelIDMemory = 60;

std::string serverTitle(const Server& server) {
    return reportedPeerText(server.provider ? server.provider->name : server.process.name);
}

}  // namespace

void MacSyncHost::startTunnelService() {
    if (tunnels_) {
        // A restarted host gets a new service; the old one's sessions end.
        actor_.spawn([old = tunnels_]() -> asio::awaitable<void> { co_await old->closeAll(); });
    }
    std::weak_ptr<MacSyncHost> weak = weak_from_this();
    auto send = [weak](std::string phoneID, TunnelFrame frame) -> asio::awaitable<void> {
        auto self = weak.lock();
        if (!self) co_return;
        // Made apart from the co_await: a capturing lambda built inside one is
        // destroyed twice by the compiler we build with.
        auto sending = self->onStrand([phoneID = std::move(phoneID), frame = std::move(frame)](MacSyncHost& host) mutable {
            return host.sendTunnelFrame(std::move(frame), std::move(phoneID));
        });
        co_await std::move(sending);
    };
    // Runs on the service's sender task, so it reaches only the event stream.
    auto onClosed = [events = eventContinuation_](const TunnelService::SessionInfo& info) {
        events.yield(MacHostEvent{MacHostEvent::TunnelClosed{info.phoneID, info.port}});
    };
    // The service's sender waits here, off the host's strand, while a phone's link is full.
    auto roomFor = [transport = transport_](const std::string& phoneID) { return transport->awaitRoom(phoneID); };
    tunnels_ = TunnelService::make(actor_.strand().get_inner_executor(), std::move(send), std::move(onClosed), now_,
                                   {}, std::move(roomFor));
}

asio::awaitable<std::vector<TunnelService::SessionInfo>> MacSyncHost::activeTunnels() {
    auto fetch = onStrand([](MacSyncHost& host) -> asio::awaitable<std::shared_ptr<TunnelService>> {
        co_return host.tunnels_;
    });
    auto service = co_await std::move(fetch);
    if (!service) co_return std::vector<TunnelService::SessionInfo>{};
    co_return co_await service->active();
}

asio::awaitable<std::optional<TunnelStats>> MacSyncHost::tunnelStats(Uuid session) {
    auto fetch = onStrand([](MacSyncHost& host) -> asio::awaitable<std::shared_ptr<TunnelService>> {
        co_return host.tunnels_;
    });
    auto service = co_await std::move(fetch);
    if (!service) co_return std::nullopt;
    co_return co_await service->stats(session);
}

asio::awaitable<void> MacSyncHost::reconcileShares() {
    return onStrand([](MacSyncHost& host) -> asio::awaitable<void> {
        std::set<std::string, std::less<>> kept;
        for (const auto& server : host.lastServers_) {
            if (server.state != ServerState::disappeared && host.isShared_(server)) kept.insert(server.id);
        }
        if (auto service = host.tunnels_) {
            std::function<bool(const TunnelService::SessionInfo&)> keep = [kept](const auto& info) {
                return kept.contains(info.serverID);
            };
            auto closing = service->close(std::move(keep));
            co_await std::move(closing);
        }
        co_await host.publishHere(host.lastServers_, host.canStop_);
    });
}

asio::awaitable<void> MacSyncHost::stopSharing() {
    return onStrand([](MacSyncHost& host) -> asio::awaitable<void> {
        if (auto service = host.tunnels_) co_await service->closeAll();
    });
}

asio::awaitable<void> MacSyncHost::closeAllTunnels(std::string deviceID) {
    if (auto service = tunnels_) co_await service->closeAll(std::move(deviceID));
}

asio::awaitable<void> MacSyncHost::onTunnelOpen(SyncEnvelope envelope) {
    if (!envelope.to || *envelope.to != device_.id) co_return;
    auto message = openSealed(envelope);
    if (!message || message->domain != SignedDomain::tunnelRequest) co_return;
    // Signed by the device whose pair key sealed it, or by nobody we answer.
    if (message->signer != envelope.from) co_return;
    const std::string phoneID = envelope.from;

    auto deny = [&](TunnelDenial denial, std::string session) -> asio::awaitable<void> {
        auto record = trust_->device(phoneID);
        if (!record || !record->info.isConsistent()) co_return;
        TunnelReply refusal;
        refusal.session = std::move(session);
        refusal.granted = false;
        refusal.reason = std::string(lanternfig::message(denial));
        co_await replyTunnel(refusal, phoneID);
    };

    auto device = trust_->activeDevice(phoneID);
    if (!device || device->info.role != DeviceRole::phone) {
        co_await deny(TunnelDenial::notPaired, "");
        co_return;
    }
    std::optional<TunnelRequest> opened;
    try {
        opened = message->open(SignedDomain::tunnelRequest, device->info.publicKey, tunnelRequestFromJson);
    } catch (const std::exception&) {
    }
    if (!opened || opened->issuer != message->signer) {
        co_await deny(TunnelDenial::badSignature, "");
        co_return;
    }
    const TunnelRequest& request = *opened;
    const Timestamp checkedAt = now_();
    if (request.target != device_.id) {
        co_await deny(TunnelDenial::wrongTarget, request.id);
        co_return;
    }
    if (request.issuedAt > checkedAt + tunnelClockSkew) {
        co_await deny(TunnelDenial::notYetValid, request.id);
        co_return;
    }
    if (!(request.expiresAt > checkedAt) || request.expiresAt - request.issuedAt > tunnelRequestLifetime) {
        co_await deny(TunnelDenial::expired, request.id);
        co_return;
    }

    std::erase_if(usedTunnelIDs_, [&](const auto& entry) { return !(entry.second.forgetAfter > checkedAt); });
    const auto sessionID = Uuid::parse(request.id);
    if (!sessionID || usedTunnelIDs_.contains(*sessionID)) {
        co_await deny(TunnelDenial::replayed, request.id);
        co_return;
    }
    // A live session outlives the memory of its request: its id is never
    // granted again while it runs, or the grant would replace it.
    if (tunnels_) {
        const auto liveSessions = co_await tunnels_->active();
        for (const auto& live : liveSessions) {
            if (live.id == *sessionID) {
                co_await deny(TunnelDenial::replayed, request.id);
                co_return;
            }
        }
    }
    // Each remembered id costs memory: a phone that keeps asking is held to a few.
    std::size_t remembered = 0;
    for (const auto& [_, used] : usedTunnelIDs_) remembered += used.phoneID == phoneID;
    if (remembered >= maxRememberedTunnelRequests) {
        co_await deny(TunnelDenial::tooManySessions, request.id);
        co_return;
    }
    usedTunnelIDs_.insert_or_assign(*sessionID, UsedTunnelID{request.expiresAt + tunnelIDMemory, phoneID});
    // A request signed by the phone that no copy can pass again: its connection is the phone's own.
    proven(phoneID, envelope.id);

    const Server* server = nullptr;
    for (const auto& candidate : lastServers_) {
        if (candidate.id == request.serverID && candidate.state != ServerState::disappeared) {
            server = &candidate;
            break;
        }
    }
    if (!server) {
        co_await deny(TunnelDenial::notListed, request.id);
        co_return;
    }
    if (server->endpoint.scheme == Scheme::tcp) {
        co_await deny(TunnelDenial::notWeb, request.id);
        co_return;
    }
    if (!isShared_(*server)) {
        co_await deny(TunnelDenial::notShared, request.id);
        co_return;
    }
    const std::string title = serverTitle(*server);
    const std::string serverID = server->id;
    const std::uint16_t port = server->endpoint.port;
    auto service = tunnels_;  // kept across the waits below, whatever a restart does
    std::size_t held = maxTunnelsPerPhone;
    if (service) held = co_await service->activeCount(phoneID);
    if (held >= static_cast<std::size_t>(maxTunnelsPerPhone)) {
        co_await deny(TunnelDenial::tooManySessions, request.id);
        co_return;
    }

    const Timestamp expiresAt = checkedAt + tunnelLifetime_;
    TunnelService::SessionInfo session{*sessionID, phoneID, serverID, port, expiresAt};
    co_await service->open(std::move(session));
    trust_->touch(phoneID, checkedAt);
    yieldEvent(MacHostEvent::TunnelOpened{reportedPeerText(device->info.name), title, port});
    TunnelReply grant;
    grant.session = request.id;
    grant.granted = true;
    grant.port = port;
    grant.expiresAt = expiresAt;
    co_await replyTunnel(grant, phoneID);
}

asio::awaitable<void> MacSyncHost::replyTunnel(const TunnelReply& reply, const std::string& to) {
    auto message = sign(toJson(reply), SignedDomain::tunnelReply);
    if (!message) co_return;
    co_await sendSealed(SyncEnvelope::Kind::tunnelReply, to, *message);
}

asio::awaitable<void> MacSyncHost::onTunnelData(std::vector<SyncEnvelope> run) {
    if (run.empty() || !tunnels_) co_return;
    const std::string from = run.front().from;
    auto key = pairKey(from);
    if (!key) co_return;
    std::vector<TunnelFrame> frames;
    std::vector<std::size_t> opened;  // where each frame's envelope is in the run
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (!run[i].to || *run[i].to != device_.id) continue;
        auto frame = TunnelEnvelopes::open(run[i], key->view());
        if (!frame) continue;
        frames.push_back(std::move(*frame));
        opened.push_back(i);
    }
    if (frames.empty()) co_return;
    // The proof hook for tunnel frames: the tunnel service's verdict alone
    // decides. A copy of a frame is out of sequence by the time it comes;
    // one in sequence came from the phone.
    auto handling = tunnels_->handle(std::move(frames), from);
    const auto inSequence = co_await std::move(handling);
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (inSequence[i]) proven(from, run[opened[i]].id);
    }
}

asio::awaitable<void> MacSyncHost::sendTunnelFrame(TunnelFrame frame, std::string phoneID) {
    // Sealed but not signed: the pair key alone vouches for tunnel data.
    auto key = pairKey(phoneID);
    if (!key) co_return;
    auto sealed = TunnelEnvelopes::sealedBody(frame, device_.id, phoneID, key->view());
    if (!sealed) co_return;
    std::optional<std::string> recipient = std::move(phoneID);
    co_await sendPlain(SyncEnvelope::Kind::tunnelData, std::move(recipient), std::move(*sealed));
}

}  // namespace lanternfig
