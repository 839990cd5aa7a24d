#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/JsonCoding.h"
#include "Support/Timestamp.h"

namespace lanternfig {

// One addressed message between a computer and a phone. Transports carry it
// without looking into `body`; receivers dispatch on `kind`. It carries no
// signature: authenticity comes from sealing and signing the body.
struct SyncEnvelope {
    // The raw value of each kind is its name; it travels in the envelope, in
    // the sealing's associated data and in the mailbox's replace key.
    enum class Kind {
        advert,        // a computer's MacAdvert, or a phone's empty hello
        pairCommit,    // plain pairing messages
        pairOffer,
        pairReveal,
        pairDecision,
        state,         // sealed signed messages
        command,
        result,
        revoke,
        tunnelOpen,
        tunnelReply,
        tunnelData,    // a sealed tunnel frame, not signed
    };
    static constexpr std::size_t kindCount = 12;

    std::string id;    // upper-case UUID chosen by the sender
    Kind kind = Kind::advert;
    std::string from;  // sender's device id
    std::optional<std::string> to;  // absent: every peer that receives it
    std::vector<std::uint8_t> body;
    Timestamp sentAt;

    // A fresh random UUID in upper case, the id every sender gives an envelope.
    // Throws CryptoFailure (a std::runtime_error) when the random source fails.
    static std::string freshID();

    bool operator==(const SyncEnvelope&) const = default;
};

std::string_view rawValue(SyncEnvelope::Kind kind);
std::optional<SyncEnvelope::Kind> syncEnvelopeKindFromRaw(std::string_view text);

Json toJson(const SyncEnvelope& envelope);
// Throws DecodingError: a missing key, a wrong type, bad Base64 or an unknown
// kind fails the whole envelope. Unknown keys are ignored; "to": null is absent.
SyncEnvelope syncEnvelopeFromJson(const Json& json);

// The envelope's exact bytes on the wire, and back (DecodingError on bad text).
std::string encodeSyncEnvelope(const SyncEnvelope& envelope);
// The same bytes appended to `out` (a framer writes its header first).
void appendSyncEnvelope(const SyncEnvelope& envelope, std::vector<std::uint8_t>& out);
SyncEnvelope decodeSyncEnvelope(std::string_view text);

}  // namespace lanternfig
