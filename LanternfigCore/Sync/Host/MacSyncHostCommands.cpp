// A paired phone's stop commands: validated, carried out by the stopper,
// answered with a signed result.
#include "Sync/Host/MacSyncHost.h"
#include "Sync/Host/MacSyncHostInternals.h"
#include "Sync/Messages/RemoteCommand.h"

namespace lanternfig {

namespace {

constexpr std::string_view companionUnavailableSentence =
    "The Lanternfig Companion isn't running on this computer, so it can't stop servers.";

}  // namespace

asio::awaitable<void> MacSyncHost::onCommand(SyncEnvelope envelope) {
    if (!envelope.to || *envelope.to != device_.id) co_return;
    auto message = openSealed(envelope);
    if (!message) co_return;
    const Timestamp validatedAt = now_();

    // The envelope opened under the sender's pair key, so the sender is who
    // it says; a command signed by another device (even a paired one) was
    // relayed or lifted, and is refused before it can spend that device's
    // command id or rate.
    if (message->signer != envelope.from) {
        yieldEvent(MacHostEvent::RejectedCommand{reportedPeerText(envelope.from), CommandRejection::signerMismatch});
        co_return;
    }

    auto verdict = validator_->validate(*message, listed_, validatedAt);
    if (auto* command = std::get_if<RemoteCommand>(&verdict)) {
        // Signed by the sender, and its id never seen before: no copy of an
        // earlier command gets here, so the connection is the phone's own.
        proven(envelope.from, envelope.id);
        RemoteResult result;
        result.commandID = command->id;
        result.macID = device_.id;
        if (canStop_) {
            RemoteStopper::Answer answer = co_await stopper_->stop(command->serverID, command->force);
            result.outcome = answer.outcome;
            result.message = std::move(answer.message);
            result.at = now_();
        } else {
            result.outcome = RemoteResult::Outcome::companionUnavailable;
            result.message = std::string(companionUnavailableSentence);
            result.at = validatedAt;
        }
        auto issuer = trust_->device(command->issuer);
        const std::string deviceName = issuer ? reportedPeerText(issuer->info.name) : std::string("phone");
        yieldEvent(MacHostEvent::RemoteStop{deviceName, command->serverID, result});
        co_await reply(result, command->issuer);
        co_return;
    }

    const CommandRejection rejection = std::get<CommandRejection>(verdict);
    yieldEvent(MacHostEvent::RejectedCommand{reportedPeerText(message->signer), rejection});
    // Only a device the trust store holds is answered, and only about a
    // command it issued itself.
    if (!trust_->device(message->signer)) co_return;
    RemoteCommand command;
    try {
        command = remoteCommandFromJson(SyncCoding::decode(textOfBytes(message->payload)));
    } catch (const std::exception&) {
        co_return;
    }
    if (command.issuer != message->signer) co_return;
    RemoteResult result;
    result.commandID = command.id;
    result.macID = device_.id;
    result.outcome = RemoteResult::Outcome::rejected;
    result.message = std::string(lanternfig::message(rejection));
    result.at = validatedAt;
    co_await reply(result, message->signer);
}

asio::awaitable<void> MacSyncHost::reply(const RemoteResult& result, const std::string& to) {
    auto message = sign(toJson(result), SignedDomain::result);
    if (!message) co_return;
    co_await sendSealed(SyncEnvelope::Kind::result, to, *message);
}

}  // namespace lanternfig
