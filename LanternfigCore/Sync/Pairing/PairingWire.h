#pragma once

#include <string>
#include <string_view>

#include "Support/JsonCoding.h"
#include "Sync/Messages/DeviceInfo.h"
#include "Sync/Messages/SyncBytes.h"

// The four messages of a pairing attempt, sent unsealed as envelope bodies
// (no pair key exists yet; the commitment and the code protect them), in the
// sync coding: sorted keys, bytes as Base64. Decoding checks presence and
// types only, not lengths: the receiver checks those. Every decoder throws
// DecodingError for text that is not JSON, a missing key, a wrong type or
// bad Base64; keys it does not know are ignored.
namespace lanternfig::PairingWire {

// Kind "pairCommit", phone to computer.
struct Commit {
    std::string session;  // the attempt's id, an upper-case UUID chosen by the phone
    Bytes commitment;     // 32 bytes
    std::string phoneName;

    bool operator==(const Commit&) const = default;
};

// Kind "pairOffer", computer to phone.
struct Offer {
    std::string session;
    DeviceInfo mac;
    Bytes nonce;         // 16 bytes
    Bytes agreementKey;  // 65 bytes, uncompressed X9.63

    bool operator==(const Offer&) const = default;
};

// Kind "pairReveal", phone to computer: what the commit committed to.
struct Reveal {
    std::string session;
    DeviceInfo phone;
    Bytes nonce;
    Bytes agreementKey;

    bool operator==(const Reveal&) const = default;
};

// Kind "pairDecision", both ways. `reason` ("closed", "busy", "keyring")
// only when the computer refuses without a comparison, or could not keep the
// pairing; left out of the JSON when empty, and absent or null reads as empty.
struct Decision {
    std::string session;
    bool accepted = false;
    std::string reason;

    bool operator==(const Decision&) const = default;
};

inline constexpr std::string_view reasonClosed = "closed";
inline constexpr std::string_view reasonBusy = "busy";
// The computer could not store the pair key; a peer that does not know this
// reason reads it as any refusal.
inline constexpr std::string_view reasonKeyring = "keyring";

Json toJson(const Commit& message);
Json toJson(const Offer& message);
Json toJson(const Reveal& message);
Json toJson(const Decision& message);

Commit commitFromJson(const Json& json);
Offer offerFromJson(const Json& json);
Reveal revealFromJson(const Json& json);
Decision decisionFromJson(const Json& json);

// The body bytes of an envelope, and back.
Bytes encode(const Commit& message);
Bytes encode(const Offer& message);
Bytes encode(const Reveal& message);
Bytes encode(const Decision& message);

Commit decodeCommit(ByteView body);
Offer decodeOffer(ByteView body);
Reveal decodeReveal(ByteView body);
Decision decodeDecision(ByteView body);

}  // namespace lanternfig::PairingWire
