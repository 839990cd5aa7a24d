#include "Sync/Messages/SyncEnvelope.h"

#include <algorithm>
#include <array>

#include "Support/JsonBase64.h"
#include "Support/RawValueTable.h"
#include "Support/SyncCoding.h"
#include "Sync/Crypto/CryptoFailure.h"
#include "Sync/Crypto/RandomPool.h"

namespace lanternfig {
namespace {

using K = SyncEnvelope::Kind;
constexpr std::string_view bodyOpening = R"({"body":")";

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
    // One per tunnel frame: from the pool, not a RAND_bytes call each.
    if (!RandomPool::draw(bytes.data(), bytes.size())) {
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

// The body is most of an envelope (a tunnel frame is 32 KiB), and taking it
// through a JSON tree copies it several times over. It is the first key in
// sorted order, so its Base64 is written straight into the text and read
// straight out of it; the other keys take the general way. The bytes are
// exactly those of the general writer ("/" escaped as "\/").
namespace {

template <typename Text>
void appendEnvelope(const SyncEnvelope& envelope, Text& text) {
    SyncEnvelope withoutBody;
    withoutBody.id = envelope.id;
    withoutBody.kind = envelope.kind;
    withoutBody.from = envelope.from;
    withoutBody.to = envelope.to;
    withoutBody.sentAt = envelope.sentAt;
    const std::string rest = SyncCoding::encode(toJson(withoutBody));  // {"body":"",...
    if (!rest.starts_with(bodyOpening)) {
        const std::string whole = SyncCoding::encode(toJson(envelope));
        text.insert(text.end(), whole.begin(), whole.end());
        return;
    }
    const std::size_t start = text.size();
    text.resize(start + bodyOpening.size() + JsonBase64::maxEncodedSize(envelope.body.size()) + rest.size());
    char* out = reinterpret_cast<char*>(text.data()) + start;
    out = std::copy(bodyOpening.begin(), bodyOpening.end(), out);
    out = JsonBase64::encode(envelope.body, out);
    out = std::copy(rest.begin() + static_cast<std::ptrdiff_t>(bodyOpening.size()), rest.end(), out);
    text.resize(static_cast<std::size_t>(out - reinterpret_cast<char*>(text.data())));
}

}  // namespace

std::string encodeSyncEnvelope(const SyncEnvelope& envelope) {
    std::string text;
    appendEnvelope(envelope, text);
    return text;
}

void appendSyncEnvelope(const SyncEnvelope& envelope, std::vector<std::uint8_t>& out) { appendEnvelope(envelope, out); }

SyncEnvelope decodeSyncEnvelope(std::string_view text) {
    if (text.starts_with(bodyOpening)) {
        // Anything unusual in the body's text (an escape other than "\/")
        // takes the general way.
        auto body = JsonBase64::decodeUntilQuote(text.substr(bodyOpening.size()));
        const std::size_t quote = bodyOpening.size() + (body ? body->length : 0);
        if (body && quote + 1 < text.size() && text[quote + 1] == ',') {
            std::string rest = "{";
            rest.append(text.substr(quote + 2));
            Json others = SyncCoding::decode(rest);
            if (others.is_object() && !others.contains("body")) {
                others["body"] = "";
                SyncEnvelope envelope = syncEnvelopeFromJson(others);
                envelope.body = std::move(body->bytes);
                return envelope;
            }
        }
    }
    return syncEnvelopeFromJson(SyncCoding::decode(text));
}

}  // namespace lanternfig
