#pragma once

// What the client's source files share and no caller sees.
#include <asio/co_spawn.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Phone/PhoneSyncClient.h"
#include "Sync/Pairing/AgreementKey.h"

namespace lanternfig {

// Every wait ends: a negative or undefined time-out is none, a huge one is cut.
inline double boundedTimeout(double seconds) {
    if (!(seconds >= 0)) return 0;
    return std::min(seconds, PhoneSyncClient::longestTimeout);
}

// One pairing attempt, from the commit until it is paired, refused or dropped.
struct PhoneSyncClient::Session {
    Uuid id;
    std::string macID;  // the computer the person chose
    Bytes phoneNonce;
    AgreementKey agree;               // this attempt's own key-agreement key
    std::optional<SecretBytes> key;   // once the first valid offer arrived
    std::optional<DeviceInfo> mac;    // from that offer
    std::optional<std::string> code;
    std::optional<bool> local;        // the person's verdict here
    bool peer = false;                // the computer accepted
};

// Runs `operation(client)` (returning an awaitable) on the client's strand
// for a caller on any executor; the client stays alive until it is done.
template <typename Operation>
auto PhoneSyncClient::onStrand(Operation operation) {
    return actor_.run([self = shared_from_this(), operation = std::move(operation)]() mutable {
        return operation(*self);
    });
}

template <typename Payload, typename Decode>
std::optional<PhoneSyncClient::Checked<Payload>> PhoneSyncClient::checkSigned(const SyncEnvelope& envelope,
                                                                              std::string_view domain,
                                                                              Decode decode) {
    auto sender = trust_->activeDevice(envelope.from);
    if (!sender || sender->info.role != DeviceRole::mac) return std::nullopt;
    // A computer that revoked this phone is heard only when it says so again.
    if (envelope.kind != SyncEnvelope::Kind::revoke && revokedByPeer_.count(envelope.from)) return std::nullopt;
    auto message = openSealed(envelope);
    if (!message || message->signer != envelope.from) return std::nullopt;
    try {
        Payload payload = message->open(domain, sender->info.publicKey, decode);
        return Checked<Payload>{sender->info, std::move(payload)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <typename Answer>
void PhoneSyncClient::sendAndTimeOut(ReplySlots<Answer> PhoneSyncClient::*slots, Uuid id, SyncEnvelope::Kind kind,
                                     std::string macID, Bytes body, Timestamp sentAt, double timeout) {
    std::optional<SyncEnvelope> envelope;
    try {
        envelope = SyncEnvelope{SyncEnvelope::freshID(), kind, device_.id, std::move(macID), std::move(body), sentAt};
    } catch (const std::exception&) {
        // No id, no envelope: the request simply times out.
    }
    // Independent of the caller and holding the client weakly, so that a
    // caller that goes away still leaves no slot behind.
    actor_.spawn([weak = weak_from_this(), transport = transport_, sleep = sleep_, envelope = std::move(envelope),
                  slots, id, timeout]() mutable -> asio::awaitable<void> {
        if (envelope) {
            try {
                co_await transport->send(std::move(*envelope));
            } catch (const std::exception&) {
            }
        }
        try {
            co_await sleep(timeout);
        } catch (const std::exception&) {
        }
        if (auto self = weak.lock()) (self.get()->*slots).expire(id);
    });
}

}  // namespace lanternfig
