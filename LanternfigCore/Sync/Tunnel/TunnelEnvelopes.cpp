/*
 * Moves tunnel frames in and out of sealed envelopes and keeps the keys for it in memory. Going
 * out, seal fills in an envelope around the body that sealedBody encrypts; coming in, open undoes
 * this and yields nothing at the first check that fails. Kind, sender and recipient go into the
 * seal as associated data, so both directions have to build it from the same values. The key store
 * is apart from this: callers look a key up there and pass it in.
 */
#include "Sync/Tunnel/TunnelEnvelopes.h"

#include "Sync/Crypto/SealedChannel.h"

namespace lanternfig {

std::optional<Bytes> TunnelEnvelopes::sealedBody(const TunnelFrame& frame, const std::string& from,
                                                 const std::string& to, ByteView key) {
    // Header and payload sealed as they are: the frame is not joined first.
    const auto header = frame.header();
    const ByteView parts[] = {header, frame.payload};
    return SealedChannel::sealParts(parts, key, SealedChannel::aad(SyncEnvelope::Kind::tunnelData, from, to));
}

std::optional<SyncEnvelope> TunnelEnvelopes::seal(const TunnelFrame& frame, const std::string& from,
                                                  const std::string& to, ByteView key, Timestamp sentAt) {
    SyncEnvelope envelope;
    envelope.kind = SyncEnvelope::Kind::tunnelData;
    envelope.from = from;
    envelope.to = to;
    // Sealed with the very from and to the envelope carries, because open rebuilds the associated
    // data from the envelope.
    auto body = sealedBody(frame, from, to, key);
    if (!body) return std::nullopt;
    envelope.id = SyncEnvelope::freshID();
    envelope.body = std::move(*body);
    envelope.sentAt = sentAt;
    return envelope;
}

std::vector<SyncEnvelope> TunnelEnvelopes::queuedRun(SyncEnvelope first, EnvelopeStream& stream) {
    std::vector<SyncEnvelope> run;
    run.push_back(std::move(first));
    // Asks for run.front() afresh on each call, so the comparison stays valid when push_back moves
    // the vector's elements.
    const auto sameRun = [&run](const SyncEnvelope& next) {
        return next.kind == SyncEnvelope::Kind::tunnelData && next.from == run.front().from;
    };
    // The first envelope counts too: with maxRun at 16, at most 15 more are taken.
    while (run.size() < maxRun) {
        auto next = stream.tryNextIf(sameRun);
        if (!next) break;
        run.push_back(std::move(*next));
    }
    return run;
}

std::optional<TunnelFrame> TunnelEnvelopes::open(const SyncEnvelope& envelope, ByteView key) {
    if (envelope.kind != SyncEnvelope::Kind::tunnelData) return std::nullopt;
    // The header is opened apart, so the payload needs no move to its own buffer.
    TunnelFrame::Header header{};
    auto payload = SealedChannel::openWithHead(envelope.body, key, SealedChannel::aad(envelope), header);
    if (!payload) return std::nullopt;
    // A body that opens can still hold a bad op or too long a payload, so decode has the last
    // word.
    return TunnelFrame::decode(header, std::move(*payload));
}

void TunnelKeys::remember(const std::string& peer, SecretBytes key) {
    std::lock_guard lock(mutex_);
    keys_.insert_or_assign(peer, std::move(key));
}

void TunnelKeys::forget(const std::string& peer) {
    std::lock_guard lock(mutex_);
    keys_.erase(peer);
}

std::optional<SecretBytes> TunnelKeys::key(std::string_view peer) const {
    std::lock_guard lock(mutex_);
    auto found = keys_.find(peer);
    if (found == keys_.end()) return std::nullopt;
    // A copy made under the lock: the caller's key stays usable even if forget runs right after.
    return found->second;
}

}  // namespace lanternfig
