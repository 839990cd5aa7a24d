// Tunnels on the phone: the signed request, the computer's reply, and the
// frames between the forwarder and the computer in sealed envelopes.
#include "Sync/Phone/PhoneSyncClientInternals.h"
#include "Sync/Tunnel/TunnelEnvelopes.h"

namespace lanternfig {

namespace {

// Used when a refusal, or a grant that cannot be used, gives no reason of its own.
const std::string declined = "The computer declined.";

}  // namespace

asio::awaitable<TunnelHandle> PhoneSyncClient::openTunnel(std::string serverID, std::string macID, double timeout) {
    return onStrand([serverID = std::move(serverID), macID = std::move(macID), timeout](PhoneSyncClient& client) mutable {
        return client.openTunnelHere(std::move(serverID), std::move(macID), timeout);
    });
}

asio::awaitable<TunnelHandle> PhoneSyncClient::openTunnelHere(std::string serverID, std::string macID,
                                                              double timeout) {
    // The forwarder exists only after the first start; before that there is nothing to listen
    // with, and the caller gets the same error as for an unpaired computer.
    if (!pairedAndNotRevoking(macID) || !forwarder_) throw TunnelError(TunnelError::Case::notPaired);
    const Timestamp t = now_();
    Uuid id;
    Bytes payload;
    try {
        id = Uuid::random();
        // The server id is copied, not moved, because the returned handle needs it again. The
        // request expires 60 seconds after t, and time spent in the signer counts towards that.
        const TunnelRequest request{id.text(), device_.id, macID, serverID, t, t + tunnelRequestLifetime};
        const std::string json = SyncCoding::encode(toJson(request));
        payload.assign(json.begin(), json.end());
    } catch (const std::exception& error) {
        throw TunnelError(TunnelError::Case::signingFailed, error.what());
    }
    SignedMessage message;
    try {
        message = co_await signOffStrand(std::move(payload), SignedDomain::tunnelRequest);
    } catch (const SignError& error) {
        if (error.kind() == SignError::Case::cancelled) throw TunnelError(TunnelError::Case::cancelled);
        throw TunnelError(TunnelError::Case::signingFailed,
                          error.description().empty() ? std::string(error.what()) : error.description());
    } catch (const std::exception& error) {
        throw TunnelError(TunnelError::Case::signingFailed, error.what());
    }
    // The pairing may have ended while the signer worked; seal then finds no key, and nothing is
    // sent.
    auto body = seal(SyncEnvelope::Kind::tunnelOpen, macID, message);
    if (!body) throw TunnelError(TunnelError::Case::notPaired);

    // Opened under both the request id and the computer, since onTunnelReply looks up waiting
    // requests by sender as well as by id.
    auto waiter = waitingTunnel_.open(id, macID);
    sendAndTimeOut(&PhoneSyncClient::waitingTunnel_, id, SyncEnvelope::Kind::tunnelOpen, macID, std::move(*body), t,
                   boundedTimeout(timeout));
    auto answer = co_await waiter.next();
    if (!answer || !*answer) throw TunnelError(TunnelError::Case::noAnswer);
    const TunnelReply reply = std::move(**answer);

    const auto session = Uuid::parse(reply.session);
    // A grant is usable only with a port, an expiry and a readable session id. A reply that says
    // granted but has no port is therefore reported as denied, with its reason if it has one.
    if (!reply.granted || !reply.port || !reply.expiresAt || !session) {
        throw TunnelError(TunnelError::Case::denied, reply.reason.value_or(declined));
    }
    // Frames go out under a key read once, not from the keyring per frame.
    auto key = keys_->key(macID);
    // The pairing may also have ended during the wait for the reply, so the key is looked up again
    // instead of being assumed.
    if (!key) throw TunnelError(TunnelError::Case::notPaired);
    tunnelKeys_.remember(macID, std::move(*key));
    // The owner is recorded before the forwarder starts. Frames in both directions look the
    // session up in this map and are dropped when it is missing, so the first ones would otherwise
    // be lost.
    tunnelMacs_.insert_or_assign(*session, macID);
    std::uint16_t port = 0;
    try {
        // Without a ListenPort of the caller's, a grant for port 8080 is also listened for on 8080
        // here. The handle carries the port that start returned, not the one asked for.
        port = co_await forwarder_->start(*session, tunnelListenPort_(*reply.port), *reply.expiresAt);
    } catch (const std::exception&) {
        // Undoes both entries in this order: the session must be gone from the map before the key
        // can count as unused. Another tunnel to the same computer keeps the key.
        tunnelMacs_.erase(*session);
        forgetTunnelKeyIfUnused(macID);
        throw TunnelError(TunnelError::Case::couldNotListen);
    }
    co_return TunnelHandle{*session, macID, serverID, port, *reply.expiresAt};
}

void PhoneSyncClient::onTunnelReply(const SyncEnvelope& envelope) {
    auto checked = checkSigned<TunnelReply>(envelope, SignedDomain::tunnelReply, tunnelReplyFromJson);
    if (!checked) return;
    // A grant or a late refusal quotes the request's id; a refusal issued
    // before the request could be read leaves it empty. Either answers only
    // a request sent to the computer that signed it.
    const std::string& from = envelope.from;
    std::optional<Uuid> chosen;
    // An id counts only if a request to this very sender is waiting under it; otherwise the sender
    // alone decides which request, if any, is answered.
    if (auto quoted = Uuid::parse(checked->payload.session); quoted && waitingTunnel_.contains(*quoted, from)) {
        chosen = quoted;
    } else {
        chosen = waitingTunnel_.only(from);
    }
    // The answer to a request still waiting: each is answered once.
    if (chosen && waitingTunnel_.resume(*chosen, from, std::move(checked->payload))) {
        transport_->markProven(envelope.from, envelope.id);
    }
}

asio::awaitable<void> PhoneSyncClient::onTunnelData(std::vector<SyncEnvelope> run) {
    if (run.empty() || !forwarder_) co_return;
    // The run comes from one sender, so its first envelope speaks for all in the checks below. The
    // reference stays valid across the await because the coroutine owns the run.
    const std::string& from = run.front().from;
    if (!trust_->activeDevice(from) || revokedByPeer_.count(from)) co_return;
    auto key = tunnelKeys_.key(from);
    if (!key) co_return;  // no tunnel with that computer
    std::vector<TunnelFrame> frames;
    for (const auto& envelope : run) {
        auto frame = TunnelEnvelopes::open(envelope, key->view());
        // One envelope that does not open is skipped without losing the frames queued behind it.
        if (!frame) continue;
        auto owner = tunnelMacs_.find(frame->session);
        // A frame must come from the computer that owns its session. With tunnels to A and B open,
        // a frame from B naming a session of A is dropped, although it opened under B's key.
        if (owner == tunnelMacs_.end() || owner->second != from) continue;
        frames.push_back(std::move(*frame));
    }
    if (frames.empty()) co_return;
    auto handling = forwarder_->handle(std::move(frames));
    co_await std::move(handling);
}

asio::awaitable<void> PhoneSyncClient::sendTunnelFrame(Uuid session, TunnelFrame frame) {
    auto owner = tunnelMacs_.find(session);
    if (owner == tunnelMacs_.end()) co_return;
    const std::string macID = owner->second;
    auto key = tunnelKeys_.key(macID);
    // Unpairing forgets the key while the session may still be in the map; this is where frames to
    // a forgotten computer stop.
    if (!key) co_return;
    auto envelope = TunnelEnvelopes::seal(frame, device_.id, macID, key->view(), now_());
    if (!envelope) co_return;
    try {
        co_await transport_->send(std::move(*envelope));
    } catch (const std::exception&) {
    }
}

// The forwarder's session waits here before each frame, off the strand, so
// local connections are read only as fast as the computer's link takes them.
asio::awaitable<void> PhoneSyncClient::awaitTunnelRoom(std::weak_ptr<PhoneSyncClient> weak, Uuid session) {
    auto self = weak.lock();
    if (!self) co_return;
    auto finding = self->onStrand([session](PhoneSyncClient& client) -> asio::awaitable<std::optional<std::string>> {
        auto owner = client.tunnelMacs_.find(session);
        if (owner == client.tunnelMacs_.end()) co_return std::nullopt;
        co_return owner->second;
    });
    const auto macID = co_await std::move(finding);
    // An unknown session does not wait at all; its frame goes on to sendTunnelFrame, which drops
    // it.
    if (!macID) co_return;
    auto transport = self->transport_;
    // The strong reference is given up before the wait, which may be long, so that a slow link
    // does not keep the client alive. The transport is held by its own pointer.
    self.reset();
    co_await transport->awaitRoom(*macID);
}

// The forwarder has already sent the computer the session's close.
void PhoneSyncClient::tunnelEnded(Uuid session) {
    auto owner = tunnelMacs_.find(session);
    // A second notice for the same session finds no entry, so listeners hear of its end once.
    if (owner == tunnelMacs_.end()) return;
    // Copied because erasing the entry destroys the string, which is still needed for the key.
    const std::string macID = owner->second;
    tunnelMacs_.erase(owner);
    forgetTunnelKeyIfUnused(macID);
    yieldEvent(PhoneClientEvent::TunnelEnded{session});
}

// Keys are kept per computer, not per session: with two tunnels to one computer, ending the first
// leaves the key and ending the second forgets it. The caller must erase the ended session first,
// or that session would itself keep the key.
void PhoneSyncClient::forgetTunnelKeyIfUnused(const std::string& macID) {
    for (const auto& [session, owner] : tunnelMacs_) {
        if (owner == macID) return;
    }
    tunnelKeys_.forget(macID);
}

asio::awaitable<void> PhoneSyncClient::closeTunnel(TunnelHandle handle) {
    // The session's entry in tunnelMacs_ is left alone here; tunnelEnded removes it, so a closing
    // frame can still find its computer and key.
    return onStrand([session = handle.session](PhoneSyncClient& client) -> asio::awaitable<void> {
        if (client.forwarder_) co_await client.forwarder_->stop(session);
    });
}

asio::awaitable<std::optional<TunnelStats>> PhoneSyncClient::tunnelStats(TunnelHandle handle) {
    return onStrand([session = handle.session](PhoneSyncClient& client) -> asio::awaitable<std::optional<TunnelStats>> {
        // Before the first start there is no forwarder and so no figures to give.
        if (!client.forwarder_) co_return std::nullopt;
        co_return co_await client.forwarder_->stats(session);
    });
}

asio::awaitable<void> PhoneSyncClient::closeAllTunnels() {
    return onStrand([](PhoneSyncClient& client) -> asio::awaitable<void> {
        if (client.forwarder_) co_await client.forwarder_->stopAll();
    });
}

}  // namespace lanternfig
