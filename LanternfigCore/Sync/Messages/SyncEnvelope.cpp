#include "Sync/Messages/SyncEnvelope.h"

#include <openssl/rand.h>

#include <array>

#include "Support/RawValueTable.h"
#include "Support/SyncCoding.h"
#include "Sync/Crypto/CryptoFailure.h"

namespace lanternfig {
namespace {

using K = SyncEnvelope::Kind;
constexpr RawValueTable<K, SyncEnvelope::kindCount> envelopeKinds{{{
    {K::advert, "advert"},
    {K::pairCommit, "pairCommit"},
    {K::pairOffer, "pairOffer"},
    {K::pairReveal, "pairReveal"},
    {K::pairDecision, "pairDecision"},
    {K::state, "state"},
    {K::command, "command"},
    {K::result, "result"},
    {K::revoke, "revoke"},
    {K::tunnelOpen, "tunnelOpen"},
    {K::tunnelReply, "tunnelReply"},
    {K::tunnelData, "tunnelData"},
}}};

}  // namespace

std::string SyncEnvelope::freshID() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw CryptoFailure::fromOpenSSL("RAND_bytes(envelope id)");
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string_view rawValue(SyncEnvelope::Kind kind) { return envelopeKinds.raw(kind); }

std::optional<SyncEnvelope::Kind> syncEnvelopeKindFromRaw(std::string_view text) { return envelopeKinds.parse(text); }

Json toJson(const SyncEnvelope& envelope) {
    Json j = Json::object();
    j["body"] = SyncCoding::encodeBytes(envelope.body);
    j["from"] = envelope.from;
    j["id"] = envelope.id;
    j["kind"] = rawValue(envelope.kind);
    j["sentAt"] = SyncCoding::encodeDate(envelope.sentAt);
    if (envelope.to) j["to"] = *envelope.to;
    return j;
}

SyncEnvelope syncEnvelopeFromJson(const Json& j) {
    json::requireObject(j, "envelope");
    SyncEnvelope e;
    e.body = SyncCoding::decodeBytes(json::field(j, "body"), "body");
    e.from = json::decodeString(json::field(j, "from"), "from");
    e.id = json::decodeString(json::field(j, "id"), "id");
    e.kind = json::decodeEnum(json::field(j, "kind"), "kind", syncEnvelopeKindFromRaw);
    e.sentAt = SyncCoding::decodeDate(json::field(j, "sentAt"), "sentAt");
    e.to = json::decodeOptional(j, "to", json::decodeString);
    return e;
}

std::string encodeSyncEnvelope(const SyncEnvelope& envelope) { return SyncCoding::encode(toJson(envelope)); }

SyncEnvelope decodeSyncEnvelope(std::string_view text) { return syncEnvelopeFromJson(SyncCoding::decode(text)); }

}  // namespace lanternfig
