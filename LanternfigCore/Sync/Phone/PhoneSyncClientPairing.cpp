// Pairing on the phone: commit, answer the computer's offer with the reveal,
// show the code, send the person's verdict, and keep the pair key once both
// sides accepted.
#include "Sync/Pairing/PairingCrypto.h"
#include "Sync/Pairing/PairingWire.h"
#include "Sync/Phone/PhoneSyncClientInternals.h"
#include "Sync/Trust/KeyringFailure.h"

namespace lanternfig {

namespace {

// Any reason without a branch here, the empty one included, reads as a code mismatch. That fits a
// plain "no" from a person, which this phone itself sends with an empty reason; a new wire reason
// needs its own branch.
std::string refusalMessage(const std::string& reason) {
    if (reason == PairingWire::reasonClosed) {
        return "Open Lanternfig on the computer, go to Settings → Phone → Add phone, then try again.";
    }
    if (reason == PairingWire::reasonBusy) {
        return "The computer is already pairing with another device. Try again in a moment.";
    }
    if (reason == PairingWire::reasonKeyring) {
        return "The computer couldn't store the pairing key in its keyring. Nothing was paired; check the "
               "computer, then try again.";
    }
    return "The computer says the codes don't match.";
}

// Compares parsed values, so the letter case of the text does not matter; text that is no id
// matches no session.
bool sameSession(const std::string& text, const Uuid& id) {
    auto parsed = Uuid::parse(text);
    return parsed && *parsed == id;
}

}  // namespace

void PhoneSyncClient::setPhase(PairingPhase phase) {
    // Copied here before the event takes the value by move, so that pairingPhase() and the latest
    // event agree.
    phase_ = phase;
    yieldEvent(PhoneClientEvent::PairingChanged{std::move(phase)});
}

asio::awaitable<std::optional<PairingPhase>> PhoneSyncClient::pairingPhase() {
    return onStrand([](PhoneSyncClient& client) -> asio::awaitable<std::optional<PairingPhase>> {
        co_return client.phase_;
    });
}

asio::awaitable<void> PhoneSyncClient::beginPairing(std::string macID, Bytes phoneNonce) {
    return onStrand([macID = std::move(macID), phoneNonce = std::move(phoneNonce)](PhoneSyncClient& client) mutable {
        return client.beginPairingHere(std::move(macID), std::move(phoneNonce));
    });
}

// Throws CryptoFailure only when the system's random source fails.
asio::awaitable<void> PhoneSyncClient::beginPairingHere(std::string macID, Bytes phoneNonce) {
    // Replacing the session drops the old attempt's key, code and verdicts together. The fresh id
    // makes late messages of the old attempt fail sameSession, even when they come from the same
    // computer.
    session_ = std::make_unique<Session>(
        Session{Uuid::random(), std::move(macID), std::move(phoneNonce), AgreementKey::generate()});
    setPhase(PairingPhase::waiting());
    PairingWire::Commit commit;
    commit.session = session_->id.text();
    // Ties the phone to its key and nonce before it has seen the computer's. The values themselves
    // follow in the reveal, so neither can be picked afterwards to steer the code.
    commit.commitment = PairingCrypto::commitment(device_, session_->agree.publicKey(), session_->phoneNonce);
    commit.phoneName = device_.name;
    // A copy, because send takes the id by reference and another beginPairing or a cancel may
    // destroy the session while the send is under way.
    const std::string to = session_->macID;
    co_await send(SyncEnvelope::Kind::pairCommit, to, PairingWire::encode(commit));
}

asio::awaitable<void> PhoneSyncClient::onOffer(SyncEnvelope envelope) {
    // Once mac is set an offer has been accepted; a second one is dropped so that the key cannot
    // change behind a code already shown.
    if (!session_ || session_->mac || envelope.from != session_->macID) co_return;
    PairingWire::Offer offer;
    try {
        offer = PairingWire::decodeOffer(envelope.body);
    } catch (const std::exception&) {
        co_return;
    }
    if (!sameSession(offer.session, session_->id)) co_return;
    // The id inside the offer must be the chosen computer's too, not just the envelope's sender.
    if (!offer.mac.isConsistent() || offer.mac.role != DeviceRole::mac || offer.mac.id != session_->macID) co_return;
    if (offer.nonce.size() != PairingCrypto::nonceSize) co_return;

    // The pair key and the code both come from this one transcript of identities, agreement keys
    // and nonces, so comparing the codes also speaks for the key.
    const PairingCrypto::Transcript transcript{offer.mac,   device_,      offer.agreementKey,
                                               session_->agree.publicKey(), offer.nonce, session_->phoneNonce};
    auto key = PairingCrypto::deriveKey(session_->agree, offer.agreementKey, transcript);
    if (!key) co_return;  // not a P-256 point: the attempt waits on
    const std::string code = PairingCrypto::code(transcript);
    // Filled in before the reveal is sent: whatever interleaves with that send already sees the
    // offer as taken.
    session_->mac = offer.mac;
    session_->code = code;
    session_->key = std::move(*key);

    // Carries exactly the values that went into the commitment; a different key or nonce here
    // would not match it.
    PairingWire::Reveal reveal;
    reveal.session = session_->id.text();
    reveal.phone = device_;
    reveal.nonce = session_->phoneNonce;
    reveal.agreementKey = session_->agree.publicKey();
    const Uuid attempt = session_->id;
    const std::string to = session_->macID;
    co_await send(SyncEnvelope::Kind::pairReveal, to, PairingWire::encode(reveal));
    // The person may have begun again or cancelled while the reveal went out.
    if (!session_ || session_->id != attempt) co_return;
    setPhase(PairingPhase::verify(code, offer.mac.name));
}

asio::awaitable<void> PhoneSyncClient::confirmPairing(bool matches) {
    return onStrand([matches](PhoneSyncClient& client) { return client.confirmPairingHere(matches); });
}

asio::awaitable<void> PhoneSyncClient::confirmPairingHere(bool matches) {
    // Without an accepted offer there is no code to judge, so an early verdict is ignored.
    if (!session_ || !session_->code || !session_->mac) co_return;
    // Recorded before the send because the computer's acceptance may arrive during it. In that
    // case onDecision sees local as true and completes the pairing, and the check after the send
    // finds the session gone, so it is not completed twice.
    session_->local = matches;
    const Uuid attempt = session_->id;
    const std::string to = session_->macID;
    const std::string code = *session_->code;
    PairingWire::Decision decision{attempt.text(), matches, ""};
    co_await send(SyncEnvelope::Kind::pairDecision, to, PairingWire::encode(decision));
    if (!matches) {
        // Only the attempt the verdict was about ends here.
        if (session_ && session_->id == attempt) {
            session_.reset();
            setPhase(PairingPhase::rejected("You said the codes don't match."));
        }
        co_return;
    }
    if (!session_ || session_->id != attempt) co_return;  // ended or replaced during the send
    // The computer accepted before the person did; onDecision only noted it then, so the pairing
    // is completed here.
    if (session_->peer) {
        complete(*session_->mac);
    } else {
        setPhase(PairingPhase::waitingForPeer(code));
    }
}

void PhoneSyncClient::onDecision(const SyncEnvelope& envelope) {
    if (!session_ || envelope.from != session_->macID) return;
    PairingWire::Decision decision;
    try {
        decision = PairingWire::decodeDecision(envelope.body);
    } catch (const std::exception&) {
        return;
    }
    if (!sameSession(decision.session, session_->id)) return;
    if (decision.accepted) {
        // Acceptance alone pairs nothing. Whichever side accepts second triggers complete: here
        // when the person has already said yes, otherwise in confirmPairingHere.
        session_->peer = true;
        if (session_->local == true && session_->mac) complete(*session_->mac);
        return;
    }
    // A refusal ends the attempt at any stage, even after a yes on this phone. There is no stored
    // key to take back, since only complete stores it.
    session_.reset();
    setPhase(PairingPhase::rejected(refusalMessage(decision.reason)));
}

// Takes the computer by value because callers pass the session's own copy, which is destroyed by
// the resets below.
void PhoneSyncClient::complete(DeviceInfo mac) {
    if (!session_ || !session_->key) {
        session_.reset();
        setPhase(PairingPhase::rejected("Pairing lost its key. Try again."));
        return;
    }
    // The key is stored before the trust record is added, so a keyring failure never leaves a
    // newly trusted computer without its key.
    if (auto failure = keys_->set(session_->key->view(), mac.id)) {
        session_.reset();
        setPhase(PairingPhase::rejected("Couldn't store the pairing key on this phone: " +
                                        std::string(KeyringText::problem(failure->problem)) + ". Nothing was paired."));
        return;
    }
    // A computer set up again under a new identity replaces its old record.
    for (const auto& entry : trust_->all()) {
        // Matched by name among computers only. If "Desk" is paired under id A and now pairs under
        // id B, the record, key, snapshot and revocation mark of A go; an entry with the new id
        // itself is kept.
        if (entry.info.role != DeviceRole::mac || entry.info.name != mac.name || entry.info.id == mac.id) continue;
        trust_->remove(entry.info.id);
        keys_->remove(entry.info.id);
        states_.erase(entry.info.id);
        revokedByPeer_.erase(entry.info.id);
    }
    trust_->add(mac, now_());
    // While the id stays in this set, checkSigned drops everything from the computer except
    // another revocation, so a new pairing has to lift the mark.
    revokedByPeer_.erase(mac.id);
    session_.reset();
    setPhase(PairingPhase::paired(std::move(mac)));
    yieldEvent(PhoneClientEvent::StateChanged{});
}

asio::awaitable<void> PhoneSyncClient::cancelPairing() {
    return onStrand([](PhoneSyncClient& client) -> asio::awaitable<void> {
        // An outcome already reached, such as paired or rejected, is not overwritten by a late
        // cancel.
        if (client.phase_ && client.phase_->isRunning()) {
            client.session_.reset();
            client.setPhase(PairingPhase::expired());
        }
        co_return;
    });
}

}  // namespace lanternfig
