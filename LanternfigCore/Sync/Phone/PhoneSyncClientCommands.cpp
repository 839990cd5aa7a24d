// Stop commands on the phone: sign, seal, send, and wait a bounded time for
// the computer's signed result.
#include "Sync/Messages/RemoteCommand.h"
#include "Sync/Phone/PhoneSyncClientInternals.h"

namespace lanternfig {

// The arguments are moved into the closure and from there into stopServerHere, so the work owns
// them and a caller on any executor needs to keep nothing alive.
asio::awaitable<RemoteResult> PhoneSyncClient::stopServer(std::string serverID, std::string macID, bool force,
                                                          double timeout, std::function<void()> onSigned) {
    return onStrand([serverID = std::move(serverID), macID = std::move(macID), force, timeout,
                     onSigned = std::move(onSigned)](PhoneSyncClient& client) mutable {
        return client.stopServerHere(std::move(serverID), std::move(macID), force, timeout, std::move(onSigned));
    });
}

asio::awaitable<RemoteResult> PhoneSyncClient::stopServerHere(std::string serverID, std::string macID, bool force,
                                                              double timeout, std::function<void()> onSigned) {
    // Checked before signing, so that the signer is not bothered for a command that could not be
    // sent.
    if (!pairedAndNotRevoking(macID)) throw StopError(StopError::Case::notPaired);
    const Timestamp t = now_();
    RemoteCommand command;
    Uuid id;
    Bytes payload;
    try {
        id = Uuid::random();
        // One clock reading gives both the issue and the expiry time. With the default lifetime of
        // 60, a person who takes 20 seconds to approve the signature leaves the computer 40
        // seconds to act.
        command = RemoteCommand{id.text(), device_.id, macID, std::move(serverID), force, t, t + commandLifetime_};
        const std::string json = SyncCoding::encode(toJson(command));
        payload.assign(json.begin(), json.end());
    } catch (const std::exception& error) {
        throw StopError(StopError::Case::signingFailed, error.what());
    }
    SignedMessage message;
    try {
        // Other operations run on the strand during this wait, and the pairing may end. That is
        // why the pair key is looked up afterwards, by seal, and its absence is reported as
        // notPaired.
        message = co_await signOffStrand(std::move(payload), SignedDomain::command);
    } catch (const SignError& error) {
        if (error.kind() == SignError::Case::cancelled) throw StopError(StopError::Case::cancelled);
        throw StopError(StopError::Case::signingFailed,
                        error.description().empty() ? std::string(error.what()) : error.description());
    } catch (const std::exception& error) {
        throw StopError(StopError::Case::signingFailed, error.what());
    }
    auto body = seal(SyncEnvelope::Kind::command, macID, message);
    if (!body) throw StopError(StopError::Case::notPaired);
    if (onSigned) onSigned();

    // The slot is opened before the command is handed over for sending, so that even an immediate
    // result finds it.
    auto waiter = waiting_.open(id, macID);
    sendAndTimeOut(&PhoneSyncClient::waiting_, id, SyncEnvelope::Kind::command, macID, std::move(*body), t,
                   boundedTimeout(timeout));
    auto answer = co_await waiter.next();
    // The inner optional is empty when the time-out resumed the slot, the outer one when the
    // waiter ended without a value. Neither says that the command was not carried out.
    if (!answer || !*answer) throw StopError(StopError::Case::noAnswer);
    co_return std::move(**answer);
}

void PhoneSyncClient::onResult(const SyncEnvelope& envelope) {
    auto checked = checkSigned<RemoteResult>(envelope, SignedDomain::result, remoteResultFromJson);
    if (!checked || checked->payload.macID != envelope.from) return;
    // Matched by value: the computer may quote the id in either case.
    auto id = Uuid::parse(checked->payload.commandID);
    if (!id) return;
    // The answer to a command still waiting: each is answered once.
    if (waiting_.resume(*id, envelope.from, std::move(checked->payload))) {
        transport_->markProven(envelope.from, envelope.id);
    }
}

}  // namespace lanternfig
