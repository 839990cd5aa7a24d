// Ending a pairing from the phone, and the computer's notice that it ended one.
#include "Sync/Messages/RevocationNotice.h"
#include "Sync/Phone/PhoneSyncClientInternals.h"

namespace lanternfig {

asio::awaitable<void> PhoneSyncClient::unpair(std::string macID) {
    return onStrand([macID = std::move(macID)](PhoneSyncClient& client) mutable {
        return client.unpairHere(std::move(macID));
    });
}

asio::awaitable<void> PhoneSyncClient::unpairHere(std::string macID) {
    if (!trust_->device(macID)) co_return;
    // The notice goes out before the key is removed: sealing needs it. When
    // it cannot be made, the computer is not told but is forgotten all the same.
    std::optional<SignedMessage> message;
    try {
        const std::string json = SyncCoding::encode(toJson(RevocationNotice{device_.id, macID, now_()}));
        message = co_await signOffStrand(Bytes(json.begin(), json.end()), SignedDomain::revocation);
    } catch (const std::exception&) {
    }
    if (message) co_await sendSealed(SyncEnvelope::Kind::revoke, macID, *message);
    trust_->remove(macID);
    keys_->remove(macID);
    // Tunnels with it end by their expiry or the computer; nothing more goes out to it.
    tunnelKeys_.forget(macID);
    states_.erase(macID);
    revokedByPeer_.erase(macID);
    yieldEvent(PhoneClientEvent::StateChanged{});
}

void PhoneSyncClient::onRevoke(const SyncEnvelope& envelope) {
    auto checked = checkSigned<RevocationNotice>(envelope, SignedDomain::revocation, revocationNoticeFromJson);
    if (!checked || checked->payload.revoked != device_.id) return;
    revokedByPeer_.insert(envelope.from);
    states_.erase(envelope.from);
    for (const auto& [session, macID] : tunnelMacs_) {
        if (macID != envelope.from) continue;
        spawnOnStrand([session = session](PhoneSyncClient& client) -> asio::awaitable<void> {
            if (client.forwarder_) co_await client.forwarder_->stop(session);
        });
    }
    yieldEvent(PhoneClientEvent::MacRevokedUs{envelope.from});
    yieldEvent(PhoneClientEvent::StateChanged{});
}

}  // namespace lanternfig
