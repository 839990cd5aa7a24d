#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Timestamp.h"
#include "Sync/Crypto/SecretBytes.h"
#include "Sync/Messages/SyncEnvelope.h"
#include "Sync/Transport/SyncTransport.h"
#include "Sync/Tunnel/TunnelFrame.h"

namespace lanternfig {

// Tunnel frames travel in envelopes of kind "tunnelData": the frame's bytes
// sealed under the pair key (not signed; the key alone authenticates them).
namespace TunnelEnvelopes {

// The sealed body of a "tunnelData" envelope from `from` to `to`; nothing
// when sealing fails.
std::optional<Bytes> sealedBody(const TunnelFrame& frame, const std::string& from, const std::string& to,
                                ByteView key);
// Nothing when sealing fails. The envelope gets a fresh id.
std::optional<SyncEnvelope> seal(const TunnelFrame& frame, const std::string& from, const std::string& to,
                                 ByteView key, Timestamp sentAt);
// Nothing for another kind, a body that does not open under the key with the
// envelope's own kind, sender and recipient, or bytes that are not a frame.
std::optional<TunnelFrame> open(const SyncEnvelope& envelope, ByteView key);

// Envelopes taken together from a receive stream at most.
inline constexpr std::size_t maxRun = 16;
// `first` (a "tunnelData" envelope) and the "tunnelData" envelopes from the
// same sender queued right behind it, taken from `stream` without waiting:
// frames that arrived together are handled in one step, and written to
// their connections together.
std::vector<SyncEnvelope> queuedRun(SyncEnvelope first, EnvelopeStream& stream);

}  // namespace TunnelEnvelopes

// The pair keys of peers with open tunnels, read once per session and kept
// in memory while it lasts, so that no frame waits for the keyring. Safe on
// any thread; one lock for each look-up.
class TunnelKeys {
public:
    // When a session of the peer opens (and before its first frame).
    void remember(const std::string& peer, SecretBytes key);
    // When the peer's last session closes, or the peer is revoked.
    void forget(const std::string& peer);
    std::optional<SecretBytes> key(std::string_view peer) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, SecretBytes, std::less<>> keys_;
};

}  // namespace lanternfig
