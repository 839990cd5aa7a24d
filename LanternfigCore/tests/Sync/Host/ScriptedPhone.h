#pragma once

// A phone written from the protocol alone, for driving the computer's sync
// host step by step: it says hello, pairs (commit, reveal, decision), sends
// sealed signed commands, revocations and tunnel requests, and opens what
// the host sends back. Every step is explicit so a test can leave one out,
// repeat it or get it wrong on purpose.
#include <asio/awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/SyncCoding.h"
#include "Support/Timestamp.h"
#include "Sync/Crypto/SealedChannel.h"
#include "Sync/Crypto/SignedMessage.h"
#include "Sync/Crypto/SoftwareSigner.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/MacAdvert.h"
#include "Sync/Messages/RemoteCommand.h"
#include "Sync/Messages/RemoteResult.h"
#include "Sync/Messages/RevocationNotice.h"
#include "Sync/Messages/SyncEnvelope.h"
#include "Sync/Messages/SyncSnapshot.h"
#include "Sync/Pairing/AgreementKey.h"
#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Pairing/PairingWire.h"
#include "Sync/Transport/SyncTransport.h"
#include "Sync/Tunnel/TunnelFrame.h"
#include "Sync/Tunnel/TunnelMessages.h"
#include "testing/SyncTestLoop.h"

namespace lanternfig::testing {

// A clock the test moves by hand, readable from any thread.
struct HostTestClock {
    std::shared_ptr<std::atomic<double>> seconds = std::make_shared<std::atomic<double>>(1.8e9);
    std::function<Timestamp()> function() const {
        return [s = seconds] { return Timestamp::fromSeconds(s->load()); };
    }
    Timestamp now() const { return Timestamp::fromSeconds(seconds->load()); }
    void advance(double by) { seconds->store(seconds->load() + by); }
};

class ScriptedPhone {
public:
    using Kind = SyncEnvelope::Kind;

    using MakeTransport = std::function<std::shared_ptr<SyncTransport>(const std::string& deviceID)>;

    ScriptedPhone(SyncTestLoop& loop, const MakeTransport& makeTransport, std::string name, HostTestClock clock)
        : loop_(loop),
          signer_(SoftwareSigner::generate()),
          info_(DeviceInfo::make(std::move(name), DeviceRole::phone, signer_.publicKey())),
          clock_(std::move(clock)),
          transport_(makeTransport(info_.id)),
          stream_(transport_->subscribe(info_.id)) {}

    const DeviceInfo& info() const { return info_; }
    const std::string& id() const { return info_.id; }
    // The same device under another name, as after its user renamed it.
    void rename(std::string name) { info_ = DeviceInfo::make(std::move(name), DeviceRole::phone, signer_.publicKey()); }
    const SoftwareSigner& signer() const { return signer_; }
    SyncTransport& transport() { return *transport_; }
    HostTestClock& clock() { return clock_; }

    // ---- receiving ----

    // The next envelope of `kind`, first among those skipped before; those of
    // other kinds are kept in `skipped`. With `limit`, throws when none came
    // within it although others did.
    SyncEnvelope receive(Kind kind, std::optional<std::chrono::seconds> limit = std::nullopt) {
        for (auto it = skipped.begin(); it != skipped.end(); ++it) {
            if (it->kind == kind) {
                SyncEnvelope envelope = std::move(*it);
                skipped.erase(it);
                return envelope;
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(24));
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw std::runtime_error("nothing of the kind awaited came in time");
            auto envelope = loop_.run(
                [this]() -> asio::awaitable<std::optional<SyncEnvelope>> { co_return co_await stream_.next(); },
                std::min(left, std::chrono::seconds(60)));
            if (!envelope) throw std::runtime_error("the phone's stream ended");
            if (envelope->kind == kind) return *envelope;
            skipped.push_back(std::move(*envelope));
        }
    }
    // How many envelopes of `kind` were skipped and not taken since.
    std::size_t skippedOf(Kind kind) const {
        std::size_t count = 0;
        for (const auto& envelope : skipped) count += envelope.kind == kind;
        return count;
    }

    // The signed message inside a sealed envelope from the computer, checked
    // against the computer's key; throws when it does not open or verify.
    template <typename Decode>
    auto openFromMac(const SyncEnvelope& envelope, std::string_view domain, Decode decode) {
        if (!pairKey) throw std::runtime_error("no pair key");
        auto plain = SealedChannel::open(envelope.body, pairKey->view(), SealedChannel::aad(envelope));
        if (!plain) throw std::runtime_error("the sealed body did not open");
        SignedMessage message = decodeSignedMessage(textOfBytes(*plain));
        if (message.signer != mac.id) throw std::runtime_error("signed by another device");
        return message.open(domain, mac.publicKey, decode);
    }

    // Receives and opens the next snapshot.
    SyncSnapshot snapshot() { return openFromMac(receive(Kind::state), SignedDomain::snapshot, syncSnapshotFromJson); }
    RemoteResult result() { return openFromMac(receive(Kind::result), SignedDomain::result, remoteResultFromJson); }

    // ---- sending ----

    void send(SyncEnvelope envelope) {
        sent.push_back(envelope);
        loop_.run([&]() -> asio::awaitable<void> { co_await transport_->send(std::move(envelope)); });
    }
    void sendPlain(Kind kind, Bytes body, std::optional<std::string> to) {
        send(SyncEnvelope{SyncEnvelope::freshID(), kind, info_.id, std::move(to), std::move(body), clock_.now()});
    }
    void hello() { sendPlain(Kind::advert, {}, std::nullopt); }

    // A message signed by `by` (this phone by default), sealed under `key`
    // (this phone's pair key by default) in an envelope from `from`.
    template <typename Value>
    void sendSigned(Kind kind, const Value& value, std::string_view domain, const SoftwareSigner* by = nullptr,
                    std::optional<std::string> signerID = std::nullopt) {
        const SoftwareSigner& signer = by ? *by : signer_;
        SignedMessage message = SignedMessage::sign(value, domain, signerID.value_or(info_.id), signer);
        sendSealed(kind, encodeSignedMessage(message));
    }
    void sendSealed(Kind kind, std::string_view plaintext) {
        if (!pairKey) throw std::runtime_error("no pair key");
        auto sealed = SealedChannel::seal(bytesOfText(plaintext), pairKey->view(),
                                          SealedChannel::aad(kind, info_.id, mac.id));
        send(SyncEnvelope{SyncEnvelope::freshID(), kind, info_.id, mac.id, *sealed, clock_.now()});
    }

    // A stop command as a phone builds it: a fresh id, 60 s of life.
    RemoteCommand command(const std::string& serverID, bool force = false) const {
        const Timestamp now = clock_.now();
        return RemoteCommand{SyncEnvelope::freshID(), info_.id, mac.id, serverID, force, now, now + 60};
    }
    void sendCommand(const RemoteCommand& command) { sendSigned(Kind::command, command, SignedDomain::command); }

    void sendRevocation(const std::string& revoked) {
        sendSigned(Kind::revoke, RevocationNotice{info_.id, revoked, clock_.now()}, SignedDomain::revocation);
    }

    // ---- tunnels ----

    TunnelRequest tunnelRequest(const std::string& serverID) const {
        const Timestamp now = clock_.now();
        return TunnelRequest{SyncEnvelope::freshID(), info_.id, mac.id, serverID, now, now + 60};
    }
    void sendTunnelRequest(const TunnelRequest& request) {
        sendSigned(Kind::tunnelOpen, request, SignedDomain::tunnelRequest);
    }
    TunnelReply tunnelReply() {
        return openFromMac(receive(Kind::tunnelReply), SignedDomain::tunnelReply, tunnelReplyFromJson);
    }
    void sendFrame(const TunnelFrame& frame) {
        const Bytes plain = frame.encoded();
        auto sealed = SealedChannel::seal(plain, pairKey->view(), SealedChannel::aad(Kind::tunnelData, info_.id, mac.id));
        send(SyncEnvelope{SyncEnvelope::freshID(), Kind::tunnelData, info_.id, mac.id, *sealed, clock_.now()});
    }
    TunnelFrame frame() {
        SyncEnvelope envelope = receive(Kind::tunnelData);
        auto plain = SealedChannel::open(envelope.body, pairKey->view(), SealedChannel::aad(envelope));
        if (!plain) throw std::runtime_error("a tunnel frame did not open");
        auto decoded = TunnelFrame::decode(*plain);
        if (!decoded) throw std::runtime_error("not a tunnel frame");
        return *decoded;
    }

    // ---- pairing ----

    // Commits to a fresh agreement key and nonce for a new attempt.
    void commit() {
        session = SyncEnvelope::freshID();
        agreement.emplace(AgreementKey::generate());
        nonce = PairingCrypto::randomBytes(PairingCrypto::nonceSize);
        Bytes commitment = PairingCrypto::commitment(info_, agreement->publicKey(), nonce);
        sendPlain(Kind::pairCommit, PairingWire::encode(PairingWire::Commit{session, commitment, info_.name}),
                  macID);
    }
    // Reads the offer, computes the code and the pair key, reveals.
    PairingWire::Offer takeOfferAndReveal() {
        PairingWire::Offer offer = PairingWire::decodeOffer(receive(Kind::pairOffer).body);
        mac = offer.mac;
        macID = mac.id;
        const PairingCrypto::Transcript transcript{mac, info_, offer.agreementKey, agreement->publicKey(),
                                                   offer.nonce, nonce};
        code = PairingCrypto::code(transcript);
        pairKey = PairingCrypto::deriveKey(*agreement, offer.agreementKey, transcript);
        reveal(PairingWire::Reveal{session, info_, nonce, agreement->publicKey()});
        return offer;
    }
    void reveal(const PairingWire::Reveal& message) {
        sendPlain(Kind::pairReveal, PairingWire::encode(message), macID);
    }
    void decide(bool accepted) {
        sendPlain(Kind::pairDecision, PairingWire::encode(PairingWire::Decision{session, accepted, {}}), macID);
    }
    PairingWire::Decision decision() { return PairingWire::decodeDecision(receive(Kind::pairDecision).body); }

    // Known without pairing, for tests that start from a paired state.
    void adopt(const DeviceInfo& computer, ByteView key) {
        mac = computer;
        macID = computer.id;
        pairKey = SecretBytes(key);
    }

    std::vector<SyncEnvelope> skipped;
    std::vector<SyncEnvelope> sent;     // everything this phone sent, oldest first
    DeviceInfo mac;                     // the computer, once known
    std::optional<std::string> macID;   // where pairing messages go
    std::optional<SecretBytes> pairKey;
    std::string session;
    std::optional<AgreementKey> agreement;
    Bytes nonce;
    std::string code;

private:
    SyncTestLoop& loop_;
    SoftwareSigner signer_;
    DeviceInfo info_;
    HostTestClock clock_;
    std::shared_ptr<SyncTransport> transport_;
    EnvelopeStream stream_;
};

}  // namespace lanternfig::testing
