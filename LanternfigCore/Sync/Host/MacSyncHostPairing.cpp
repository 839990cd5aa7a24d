// Pairing on the computer: the window the user opens, the answers to the
// phone's commit, reveal and decision, the user's verdict and completion.
#include "Support/Uuid.h"
#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Host/MacSyncHost.h"
#include "Sync/Host/MacSyncHostInternals.h"
#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Pairing/PairingWire.h"

namespace lanternfig {

namespace {

constexpr std::string_view brokenStepsSentence = "The other device didn't follow the pairing steps. Nothing was paired.";
constexpr std::string_view invalidKeySentence = "The other device sent an invalid key.";
constexpr std::string_view localRefusalSentence = "You said the codes don't match.";
constexpr std::string_view peerRefusalSentence = "The other device says the codes don't match.";
constexpr std::string_view lostKeySentence = "Pairing lost its key. Try again.";

// The phone's identity as the host reports it: its name made printable.
DeviceInfo reportedDevice(DeviceInfo device) {
    device.name = reportedPeerText(device.name);
    return device;
}

// Whether a reveal or decision quotes the attempt's session id: the phone
// names it by a UUID, which a phone may write in either case.
bool sameAttempt(const std::string& quoted, const std::string& committed) {
    if (quoted == committed) return true;
    const auto a = Uuid::parse(quoted);
    const auto b = Uuid::parse(committed);
    return a && b && *a == *b;
}

}  // namespace

asio::awaitable<bool> MacSyncHost::openPairing(double window) {
    return onStrand([window](MacSyncHost& host) -> asio::awaitable<bool> {
        co_return host.openPairingHere(window);
    });
}

asio::awaitable<void> MacSyncHost::closePairing() {
    return onStrand([](MacSyncHost& host) -> asio::awaitable<void> {
        host.closePairingHere();
        co_return;
    });
}

asio::awaitable<void> MacSyncHost::confirmPairing(bool matches) {
    return onStrand([matches](MacSyncHost& host) { return host.confirmPairingHere(matches); });
}

asio::awaitable<std::optional<PairingPhase>> MacSyncHost::pairingPhase() {
    return onStrand([](MacSyncHost& host) -> asio::awaitable<std::optional<PairingPhase>> {
        co_return host.phase_;
    });
}

bool MacSyncHost::attemptRunning() const { return phase_ && phase_->isRunning(); }

bool MacSyncHost::openPairingHere(double window) {
    if (attemptRunning() && pairingWindowOpen()) return false;
    pairingOpenUntil_ = now_() + window;
    session_.reset();
    setPhase(PairingPhase::waiting());
    spawnOnStrand([](MacSyncHost& host) { return host.sendAdvert(); });
    return true;
}

void MacSyncHost::closePairingHere() {
    pairingOpenUntil_.reset();
    session_.reset();
    if (attemptRunning()) setPhase(PairingPhase::expired());
    spawnOnStrand([](MacSyncHost& host) { return host.sendAdvert(); });
}

asio::awaitable<void> MacSyncHost::onCommit(SyncEnvelope envelope) {
    PairingWire::Commit commit;
    try {
        commit = PairingWire::decodeCommit(envelope.body);
    } catch (const std::exception&) {
        co_return;
    }
    if (commit.commitment.size() != PairingCrypto::commitmentSize) co_return;
    auto refuse = [&](std::string_view reason) {
        const PairingWire::Decision refusal{commit.session, false, std::string(reason)};
        return sendPlain(SyncEnvelope::Kind::pairDecision, envelope.from, PairingWire::encode(refusal));
    };
    if (!pairingWindowOpen()) {
        co_await refuse(PairingWire::reasonClosed);
        co_return;
    }
    if (session_ || !phase_ || !phase_->is<PairingPhase::Waiting>()) {
        co_await refuse(PairingWire::reasonBusy);
        co_return;
    }
    std::unique_ptr<Session> session;
    try {
        session.reset(new Session{commit.session, envelope.from, PairingCrypto::randomBytes(PairingCrypto::nonceSize),
                                  commit.commitment, AgreementKey::generate(), std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, false, envelope.id});
    } catch (const CryptoFailure&) {
        co_return;  // no random source: no attempt, and nothing to offer
    }
    PairingWire::Offer offer{session->id, device_, session->macNonce, session->agree.publicKey()};
    session_ = std::move(session);
    Bytes body = PairingWire::encode(offer);
    co_await sendPlain(SyncEnvelope::Kind::pairOffer, envelope.from, std::move(body));
}

asio::awaitable<void> MacSyncHost::onReveal(SyncEnvelope envelope) {
    if (!session_ || !pairingWindowOpen()) co_return;
    PairingWire::Reveal reveal;
    try {
        reveal = PairingWire::decodeReveal(envelope.body);
    } catch (const std::exception&) {
        co_return;
    }
    Session& session = *session_;
    if (!sameAttempt(reveal.session, session.id) || envelope.from != session.phoneID || session.phone) co_return;

    const bool followedTheSteps =
        reveal.phone.role == DeviceRole::phone && reveal.phone.isConsistent() &&
        reveal.phone.id == session.phoneID && reveal.nonce.size() == PairingCrypto::nonceSize &&
        PairingCrypto::matchesCommitment(session.commitment, reveal.phone, reveal.agreementKey, reveal.nonce);
    if (!followedTheSteps) {
        finishPairing(PairingPhase::rejected(std::string(brokenStepsSentence)));
        co_return;
    }
    session.phone = reveal.phone;
    session.lastEnvelopeID = envelope.id;
    const PairingCrypto::Transcript transcript{device_,          reveal.phone,          session.agree.publicKey(),
                                               reveal.agreementKey, session.macNonce, reveal.nonce};
    session.code = PairingCrypto::code(transcript);
    auto key = PairingCrypto::deriveKey(session.agree, reveal.agreementKey, transcript);
    if (!key) {
        finishPairing(PairingPhase::rejected(std::string(invalidKeySentence)));
        co_return;
    }
    session.key = std::move(*key);
    setPhase(PairingPhase::verify(*session.code, reportedPeerText(reveal.phone.name)));
}

asio::awaitable<void> MacSyncHost::confirmPairingHere(bool matches) {
    if (!session_ || !session_->code || !session_->phone) co_return;
    session_->local = matches;
    const std::string attempt = session_->id;
    const std::string phoneID = session_->phoneID;
    const DeviceInfo phone = *session_->phone;
    const std::string code = *session_->code;
    // Values built apart from the co_await: the compiler we build with
    // destroys braced temporaries inside one twice.
    const PairingWire::Decision decision{attempt, matches, {}};
    Bytes body = PairingWire::encode(decision);
    co_await sendPlain(SyncEnvelope::Kind::pairDecision, phoneID, std::move(body));
    // The attempt may have ended or been replaced while the decision was sent.
    if (!session_ || session_->id != attempt) co_return;
    if (!matches) {
        finishPairing(PairingPhase::rejected(std::string(localRefusalSentence)));
        co_return;
    }
    if (session_->peer) {
        complete(phone);
    } else {
        setPhase(PairingPhase::waitingForPeer(session_->code.value_or(code)));
    }
}

void MacSyncHost::onDecision(const SyncEnvelope& envelope) {
    if (!session_) return;
    PairingWire::Decision decision;
    try {
        decision = PairingWire::decodeDecision(envelope.body);
    } catch (const std::exception&) {
        return;
    }
    if (!sameAttempt(decision.session, session_->id) || envelope.from != session_->phoneID) return;
    if (!decision.accepted) {
        finishPairing(PairingPhase::rejected(std::string(peerRefusalSentence)));
        return;
    }
    session_->peer = true;
    session_->lastEnvelopeID = envelope.id;
    if (session_->local == true && session_->phone) complete(*session_->phone);
}

void MacSyncHost::complete(DeviceInfo phone) {
    if (!session_ || !session_->key) {
        finishPairing(PairingPhase::rejected(std::string(lostKeySentence)));
        return;
    }
    keys_.set(session_->key->view(), phone.id);
    trust_->add(phone, now_());
    // The connection that carried the attempt is the phone's own.
    proven(phone.id, session_->lastEnvelopeID);
    session_.reset();
    pairingOpenUntil_.reset();
    setPhase(PairingPhase::paired(reportedDevice(phone)));
    spawnOnStrand([](MacSyncHost& host) { return host.sendAdvert(); });
    yieldEvent(MacHostEvent::DevicesChanged{});
    spawnOnStrand([](MacSyncHost& host) { return host.publishHere(host.lastServers_, host.canStop_); });
}

void MacSyncHost::finishPairing(PairingPhase phase) {
    session_.reset();
    pairingOpenUntil_.reset();
    setPhase(std::move(phase));
    spawnOnStrand([](MacSyncHost& host) { return host.sendAdvert(); });
}

void MacSyncHost::setPhase(PairingPhase phase) {
    phase_ = phase;
    yieldEvent(MacHostEvent::PairingChanged{std::move(phase)});
}

}  // namespace lanternfig
