/*
 * Decides whether a signed stop command may be carried out. The constructor loads the ids used in
 * earlier runs; validate then checks sender, signature, times and server without its lock, and
 * takes the lock for the replay and rate checks, which depend on shared memory. The first failed
 * check decides the answer, and an id is recorded as used only once all have passed.
 */
#include "Sync/Trust/CommandValidator.h"

#include <algorithm>

#include "Support/XdgDirectories.h"

namespace lanternfig {
namespace {

constexpr std::size_t minServerIDLength = 8;
constexpr std::size_t maxServerIDLength = 64;

bool wellFormedServerID(std::string_view id) {
    return id.size() >= minServerIDLength && id.size() <= maxServerIDLength &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

CommandValidator::CommandValidator(std::string macID, std::shared_ptr<TrustStore> trust, Limits limits,
                                   std::optional<std::filesystem::path> replayFile, Timestamp startedAt)
    : macID_(std::move(macID)), trust_(std::move(trust)), limits_(limits), replayFile_(std::move(replayFile)) {
    if (!replayFile_) return;
    replay_.emplace(*replayFile_);
    replay_->removeStaleTemporaries();
    JsonFile::Loaded file = replay_->read();
    if (file.outcome == JsonFile::Outcome::missing) return;
    std::optional<ReplayFile::Entries> entries;
    if (file.outcome == JsonFile::Outcome::read) {
        entries = ReplayFile::parse(file.text);
        if (!entries) replay_->markDamaged("not a list of used commands");
    }
    if (entries) {
        seen_ = std::move(*entries);
    } else {
        // A missing file returned above, since it means no ids were lost. Here some may have been,
        // so the start time becomes the cutoff for commands whose use can no longer be ruled out.
        memoryLostBefore_ = startedAt;
    }
}

std::optional<std::filesystem::path> CommandValidator::defaultReplayPath() {
    auto folder = XdgDirectories::dataDirectory();
    if (!folder) return std::nullopt;
    return *folder / ReplayFile::fileName;
}

CommandValidator::Result CommandValidator::validate(const SignedMessage& message,
                                                    const std::set<std::string, std::less<>>& listed, Timestamp now) {
    using R = CommandRejection;
    if (message.domain != SignedDomain::command) return R::malformed;
    std::optional<TrustedDevice> sender = trust_->device(message.signer);
    if (!sender || !sender->info.isConsistent()) return R::unknownDevice;
    if (!sender->isActive()) return R::revokedDevice;
    if (sender->info.role != DeviceRole::phone) return R::unknownDevice;

    RemoteCommand command;
    try {
        // The key comes from the trust store, not from the message, so the signature is checked
        // against the key on record for this signer.
        command = message.open(SignedDomain::command, sender->info.publicKey, remoteCommandFromJson);
    } catch (const SignedMessageError& error) {
        return error.kind() == SignedMessageError::Case::malformed ? R::malformed : R::badSignature;
    }
    // The rate count and the last contact below are booked under the issuer, so it has to be the
    // device whose key opened the message.
    if (command.issuer != message.signer) return R::signerMismatch;
    if (command.target != macID_) return R::wrongTarget;
    // With a skew of 30, a command dated 30 seconds ahead passes and one dated 31 ahead does not.
    if (command.issuedAt > now + limits_.clockSkew) return R::notYetValid;
    if (!(command.expiresAt > now)) return R::expired;
    if (command.expiresAt - command.issuedAt > limits_.maxLifetime) return R::lifetimeTooLong;
    if (!wellFormedServerID(command.serverID)) return R::invalidServerID;
    if (!listed.contains(command.serverID)) return R::serverNotListed;

    // Held from the lookup to the recording, so two copies arriving at once cannot both find the
    // id unused.
    std::lock_guard guard(lock_);
    // Forgetting is harmless here: an id expiring at 100 is kept until 130 with a skew of 30, and
    // from 100 on the expiry check refuses the command anyway.
    std::erase_if(seen_, [now](const auto& entry) { return !(entry.second > now); });
    if (seen_.contains(command.id)) return R::replayed;
    if (memoryLostBefore_ && command.issuedAt < *memoryLostBefore_) return R::replayed;

    std::vector<Timestamp> kept;
    if (auto found = recent_.find(command.issuer); found != recent_.end()) {
        for (Timestamp at : found->second) {
            // At 100, an acceptance at 40 is exactly 60 seconds old and drops out, while one at 41
            // still counts.
            if (now - at < rateWindow) kept.push_back(at);
        }
    }
    // A refused attempt is not added to the count and its id stays unused, so the same command can
    // pass later if it has not expired.
    if (static_cast<int>(kept.size()) >= limits_.maxPerMinutePerDevice) {
        recent_.insert_or_assign(command.issuer, std::move(kept));
        return R::rateLimited;
    }
    kept.push_back(now);
    recent_.insert_or_assign(command.issuer, std::move(kept));
    seen_.insert_or_assign(command.id, command.expiresAt + limits_.clockSkew);
    persistSeen();
    trust_->touch(command.issuer, now);
    return command;
}

void CommandValidator::persistSeen() {
    // A failed write is reported by the file; the memory of this run holds.
    if (replay_) replay_->write(ReplayFile::encode(seen_));
}

}  // namespace lanternfig
