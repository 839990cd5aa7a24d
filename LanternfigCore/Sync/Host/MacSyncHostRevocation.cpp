// Ending a pairing from either side, and forgetting a device altogether.
#include "Sync/Host/MacSyncHost.h"
#include "Sync/Host/MacSyncHostInternals.h"
#include "Sync/Messages/RevocationNotice.h"

namespace lanternfig {

asio::awaitable<void> MacSyncHost::revoke(std::string deviceID) {
    return onStrand([deviceID = std::move(deviceID)](MacSyncHost& host) mutable {
        // The id moves into the coroutine's by-value parameter, so it outlives the suspensions in
        // revokeHere.
        return host.revokeHere(std::move(deviceID));
    });
}

// Tells the phone first, then ends the pairing here. An unknown or already revoked device returns
// early, with no notice or event.
asio::awaitable<void> MacSyncHost::revokeHere(std::string deviceID) {
    auto record = trust_->device(deviceID);
    if (!record || !record->isActive()) co_return;
    RevocationNotice notice{device_.id, deviceID, now_()};
    // Sent while the pair key is still stored, since the notice is sealed for this phone. If
    // signing fails, the phone isn't told, but the local revocation still goes ahead.
    if (auto message = sign(toJson(notice), SignedDomain::revocation)) {
        co_await sendSealed(SyncEnvelope::Kind::revoke, deviceID, *message);
    }
    co_await closeAllTunnels(deviceID);
    trust_->revoke(deviceID, now_());
    keys_.remove(deviceID);
    forgetHellos(deviceID);
    yieldEvent(MacHostEvent::DevicesChanged{});
}

asio::awaitable<void> MacSyncHost::forget(std::string deviceID) {
    return onStrand([deviceID = std::move(deviceID)](MacSyncHost& host) -> asio::awaitable<void> {
        host.forgetHere(deviceID);
        co_return;
    });
}

// Needs no active pairing and sends no notice. Nothing here suspends, so no other work on the
// strand sees the record gone but the key still present.
void MacSyncHost::forgetHere(const std::string& deviceID) {
    trust_->remove(deviceID);
    keys_.remove(deviceID);
    forgetHellos(deviceID);
    yieldEvent(MacHostEvent::DevicesChanged{});
}

// The phone's side of revokeHere. A repeated notice stops at the first check, because the sender
// is no longer active.
void MacSyncHost::onRevoke(const SyncEnvelope& envelope) {
    auto sender = trust_->activeDevice(envelope.from);
    if (!sender) return;
    auto message = openSealed(envelope);
    if (!message || message->signer != envelope.from) return;
    RevocationNotice notice;
    try {
        // Checked against the public key stored for the sender, and only as a revocation: a
        // message signed for another domain, such as a result, doesn't pass.
        notice = message->open(SignedDomain::revocation, sender->info.publicKey, revocationNoticeFromJson);
    } catch (const std::exception&) {
        return;
    }
    // A notice must name this computer; one meant for another device changes nothing.
    if (notice.revoked != device_.id) return;
    trust_->revoke(envelope.from, now_());
    keys_.remove(envelope.from);
    forgetHellos(envelope.from);
    // Spawned because this function isn't a coroutine and can't await the closing; the id is
    // copied since the envelope is only borrowed.
    spawnOnStrand([phone = envelope.from](MacSyncHost& host) { return host.closeAllTunnels(phone); });
    yieldEvent(MacHostEvent::DevicesChanged{});
}

}  // namespace lanternfig
