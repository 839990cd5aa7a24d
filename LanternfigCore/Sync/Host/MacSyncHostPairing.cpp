// Pairing on the computer: the window the user opens, the answers to the
// phone's commit, reveal and decision, the user's verdict and completion.
//
// Anyone on the network hears that the window is open, so an attempt that
// stops halfway (its device goes silent or away before revealing its key,
// or breaks the steps) ends on its own and the window waits for the next
// device; and a pairing counts only once its key is in the keyring.
#include <asio/this_coro.hpp>

#include <algorithm>

#include "Identification/CaseInsensitiveText.h"
#include "Support/Uuid.h"
#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Host/MacSyncHost.h"
#include "Sync/Host/MacSyncHostInternals.h"
#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Pairing/PairingWire.h"

namespace lanternfig {

namespace {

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

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Two names a person would take for the same, as the tab shows them.
bool lookAlike(std::string_view a, std::string_view b) {
    const std::string shownA = reportedPeerText(a), shownB = reportedPeerText(b);
    return CaseInsensitiveText::equals(trimmed(shownA), trimmed(shownB));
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

asio::awaitable<std::map<std::string, PairKeyHealth>> MacSyncHost::pairKeyHealth() {
    return onStrand([](MacSyncHost& host) -> asio::awaitable<std::map<std::string, PairKeyHealth>> {
        std::map<std::string, PairKeyHealth> health;
        for (const auto& device : host.pairedPhonesHere()) {
            if (!device.isActive()) continue;
            health.emplace(device.info.id, PairKeyHealth::of(host.keys_.lookup(device.info.id)));
        }
        co_return health;
    });
}

bool MacSyncHost::attemptRunning() const { return phase_ && phase_->isRunning(); }

bool MacSyncHost::openPairingHere(double window) {
    if (attemptRunning() && pairingWindowOpen()) return false;
    pairingOpenUntil_ = now_() + window;
    dropSession();
    setPhase(PairingPhase::waiting());
    spawnOnStrand([](MacSyncHost& host) { return host.sendAdvert(); });
    return true;
}

void MacSyncHost::closePairingHere() {
    pairingOpenUntil_.reset();
    dropSession();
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
    // A phone names its attempt by a UUID. Anything else gets no answer: the
    // refusals below quote the session back to whoever claims to be `from`.
    if (!Uuid::parse(commit.session)) co_return;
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
                                  std::nullopt, std::nullopt, false, envelope.id, envelope.id, false, std::nullopt});
    } catch (const CryptoFailure&) {
        co_return;  // no random source: no attempt, and nothing to offer
    }
    PairingWire::Offer offer{session->id, device_, session->macNonce, session->agree.publicKey()};
    session_ = std::move(session);
    auto watch = [weak = weak_from_this(), sleep = sleep_, attempt = commit.session, patience = revealPatience_] {
        return watchAttempt(weak, sleep, attempt, patience);
    };
    attemptWatch_ = CancellableTask::spawn(actor_.strand(), std::move(watch));
    Bytes body = PairingWire::encode(offer);
    co_await sendPlain(SyncEnvelope::Kind::pairOffer, envelope.from, std::move(body));
}

asio::awaitable<void> MacSyncHost::watchAttempt(std::weak_ptr<MacSyncHost> weak, Sleep sleep, std::string attempt,
                                                double patience) {
    for (double waited = 0;;) {
        const double step = std::clamp(patience - waited, 0.0, attemptCheckInterval);
        co_await sleep(step);
        waited += step;
        const auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        const Session* session = self->session_.get();
        // Revealed, ended or replaced: nothing left to watch.
        if (!session || session->id != attempt || session->phone) co_return;
        const bool gone = self->transport_->carrierOf(session->phoneID, session->commitEnvelopeID) ==
                          SyncTransport::Carrier::closed;
        if (gone || waited >= patience) {
            self->abandonAttempt();
            co_return;
        }
    }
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
    // A device that breaks the steps only ends its own attempt: closing the
    // window would let any stranger shut it on the phone being paired.
    if (!followedTheSteps) {
        abandonAttempt();
        co_return;
    }
    session.phone = reveal.phone;
    session.lastEnvelopeID = envelope.id;
    const PairingCrypto::Transcript transcript{device_,          reveal.phone,          session.agree.publicKey(),
                                               reveal.agreementKey, session.macNonce, reveal.nonce};
    session.code = PairingCrypto::code(transcript);
    auto key = PairingCrypto::deriveKey(session.agree, reveal.agreementKey, transcript);
    if (!key) {
        abandonAttempt();
        co_return;
    }
    session.key = std::move(*key);
    if (attemptWatch_) attemptWatch_->cancel();
    setPhase(PairingPhase::verify(*session.code, reportedPeerText(reveal.phone.name), namesakeOfPaired(reveal.phone)));
}

asio::awaitable<void> MacSyncHost::confirmPairingHere(bool matches) {
    if (!session_ || !session_->code || !session_->phone) co_return;
    session_->local = matches;
    const std::string attempt = session_->id;
    const std::string phoneID = session_->phoneID;
    const DeviceInfo phone = *session_->phone;
    const std::string code = *session_->code;
    // Stored before the phone hears the acceptance, on which it completes:
    // a key the keyring will not take ends the attempt on both sides.
    if (matches) {
        if (auto failure = keepPairKey()) {
            finishPairing(PairingPhase::rejected(KeyringText::pairKeyNotStored(failure->problem)));
            const PairingWire::Decision refusal{attempt, false, std::string(PairingWire::reasonKeyring)};
            Bytes body = PairingWire::encode(refusal);
            co_await sendPlain(SyncEnvelope::Kind::pairDecision, phoneID, std::move(body));
            co_return;
        }
    }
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
    // Stored at the user's confirmation already; never trusted without it.
    if (auto failure = keepPairKey()) {
        finishPairing(PairingPhase::rejected(KeyringText::pairKeyNotStored(failure->problem)));
        return;
    }
    trust_->add(phone, now_());
    // The connection that carried the attempt is the phone's own.
    proven(phone.id, session_->lastEnvelopeID);
    session_->keyStored = false;  // it stays: the pairing completed
    dropSession();
    pairingOpenUntil_.reset();
    setPhase(PairingPhase::paired(reportedDevice(phone)));
    spawnOnStrand([](MacSyncHost& host) { return host.sendAdvert(); });
    yieldEvent(MacHostEvent::DevicesChanged{});
    spawnOnStrand([](MacSyncHost& host) { return host.publishHere(host.lastServers_, host.canStop_); });
}

void MacSyncHost::finishPairing(PairingPhase phase) {
    dropSession();
    pairingOpenUntil_.reset();
    setPhase(std::move(phase));
    spawnOnStrand([](MacSyncHost& host) { return host.sendAdvert(); });
}

void MacSyncHost::abandonAttempt() {
    dropSession();
    setPhase(PairingPhase::waiting(true));
}

void MacSyncHost::dropSession() {
    if (attemptWatch_) {
        attemptWatch_->cancel();
        attemptWatch_.reset();
    }
    if (session_ && session_->keyStored && session_->phone) {
        const std::string& id = session_->phone->id;
        if (session_->replacedKey) {
            keys_.set(session_->replacedKey->view(), id);
        } else {
            keys_.remove(id);
        }
    }
    session_.reset();
}

std::optional<KeyringFailure> MacSyncHost::keepPairKey() {
    Session& session = *session_;
    if (session.keyStored) return std::nullopt;
    if (!session.key || !session.phone) return KeyringFailure{KeyringProblem::refused, "the attempt holds no pair key"};
    const std::string& id = session.phone->id;
    // A phone paired before under this id keeps its key should this attempt end otherwise.
    if (trust_->activeDevice(id)) session.replacedKey = keys_.key(id);
    if (auto failure = keys_.set(session.key->view(), id)) return failure;
    session.keyStored = true;
    return std::nullopt;
}

bool MacSyncHost::namesakeOfPaired(const DeviceInfo& phone) {
    // A phone paired under this name already is the phone the user knows by
    // it, whoever else goes by the name too.
    if (auto self = trust_->activeDevice(phone.id); self && lookAlike(self->info.name, phone.name)) return false;
    for (const auto& device : trust_->all()) {
        if (!device.isActive() || device.info.role != DeviceRole::phone || device.info.id == phone.id) continue;
        if (lookAlike(device.info.name, phone.name)) return true;
    }
    return false;
}

void MacSyncHost::heardFrom(const SyncEnvelope& hello) {
    // A hello is not signed: only one on the connection the phone proved its
    // own says that the phone itself was there.
    if (transport_->carrierOf(hello.from, hello.id) == SyncTransport::Carrier::proven) trust_->touch(hello.from, now_());
}

void MacSyncHost::setPhase(PairingPhase phase) {
    phase_ = phase;
    yieldEvent(MacHostEvent::PairingChanged{std::move(phase)});
}

}  // namespace lanternfig
