#include "Sync/Messages/SyncEnvelope.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "Support/JsonBase64.h"
#include "Support/JsonParsing.h"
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

// A tunnel frame is an envelope around 32 KiB, sent and received many
// thousand times a second, and taking it through a JSON tree copies the body
// several times over and costs microseconds more for the few fields around
// it. So the envelope is written straight into its text with the general
// writer's own string and number forms, its keys in the sorted order the
// general writer gives them ("body" first, "to" last): exactly the general
// writer's bytes. A text in exactly that form is read straight back; any
// other spelling takes the general reader, which names what is wrong with it.
namespace {

template <typename Text>
void appendEnvelope(const SyncEnvelope& envelope, Text& text) {
    // What follows the body's Base64, first, so that an envelope JSON cannot
    // carry (a date that is not finite) throws before `text` is touched.
    std::string fields;
    fields.reserve(160);
    fields += R"(","from":)";
    json::appendString(fields, envelope.from, SyncCoding::writeOptions);
    fields += R"(,"id":)";
    json::appendString(fields, envelope.id, SyncCoding::writeOptions);
    fields += R"(,"kind":)";
    json::appendString(fields, rawValue(envelope.kind), SyncCoding::writeOptions);
    fields += R"(,"sentAt":)";
    char date[json::maxNumberLength];
    // The sync coding's own date form, written as the general writer writes its number.
    fields.append(date, json::writeNumber(SyncCoding::encodeDate(envelope.sentAt).get<double>(), date, "sentAt"));
    if (envelope.to) {
        fields += R"(,"to":)";
        json::appendString(fields, *envelope.to, SyncCoding::writeOptions);
    }
    fields += '}';

    // Copied into `text` at its real length: `text` is neither zero-filled
    // nor left holding the worst case's room.
    const std::string_view body = JsonBase64::encodeToBuffer(envelope.body);
    // Appended as the text's own unit, so each part is one copy (a range of
    // another type would be converted unit by unit).
    using Unit = typename Text::value_type;
    const auto append = [&text](std::string_view part) {
        const auto* units = reinterpret_cast<const Unit*>(part.data());
        text.insert(text.end(), units, units + part.size());
    };
    text.reserve(text.size() + bodyOpening.size() + body.size() + fields.size());
    append(bodyOpening);
    append(body);
    append(fields);
}

// Reads the fields after the body's closing quote as the writer above writes
// them: every key in order, each string without an escape, control character
// or non-ASCII byte, the date in exactly the writer's form of its value, and
// nothing after the closing brace. Such text reads the same in every JSON
// reader; nothing for any other.
class PlainFields {
public:
    explicit PlainFields(std::string_view text) : text_(text) {}

    std::optional<SyncEnvelope> read() {
        std::string_view from, id, kind, to;
        double sentAt = 0;
        const bool read = string(R"(,"from":")", from) && string(R"(,"id":")", id) &&
                          string(R"(,"kind":")", kind) && number(R"(,"sentAt":)", sentAt);
        const bool hasTo = read && text_.starts_with(R"(,"to":")");
        if (!read || (hasTo && !string(R"(,"to":")", to)) || text_ != "}") return std::nullopt;
        auto parsedKind = syncEnvelopeKindFromRaw(kind);
        if (!parsedKind) return std::nullopt;
        SyncEnvelope envelope;
        envelope.id = id;
        envelope.kind = *parsedKind;
        envelope.from = from;
        if (hasTo) envelope.to = std::string(to);
        envelope.sentAt = SyncCoding::decodeDate(Json(sentAt), "sentAt");
        return envelope;
    }

private:
    // `opening` (a key and the value's opening quote), then the string up to
    // its closing quote.
    bool string(std::string_view opening, std::string_view& value) {
        if (!text_.starts_with(opening)) return false;
        const std::size_t quote = text_.find('"', opening.size());
        if (quote == std::string_view::npos) return false;
        value = text_.substr(opening.size(), quote - opening.size());
        const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && c != '\\';  // printable ASCII, read as it stands
        });
        text_.remove_prefix(quote + 1);
        return plain;
    }

    // `opening` (a key), then a number that the writer writes exactly so: the
    // shortest decimal of its double, which every correctly rounding reader
    // takes back to that double.
    bool number(std::string_view opening, double& value) {
        if (!text_.starts_with(opening)) return false;
        text_.remove_prefix(opening.size());
        const std::string_view number = text_.substr(0, text_.find_first_of(",}"));
        const char* end = number.data() + number.size();
        auto [last, ec] = std::from_chars(number.data(), end, value);
        if (ec != std::errc() || last != end || !std::isfinite(value)) return false;
        char written[json::maxNumberLength];
        if (std::string_view(written, json::writeNumber(value, written, "sentAt")) != number) return false;
        text_.remove_prefix(number.size());
        return true;
    }

    std::string_view text_;
};

}  // namespace

std::string encodeSyncEnvelope(const SyncEnvelope& envelope) {
    std::string text;
    appendEnvelope(envelope, text);
    return text;
}

void appendSyncEnvelope(const SyncEnvelope& envelope, std::vector<std::uint8_t>& out) { appendEnvelope(envelope, out); }

SyncEnvelope decodeSyncEnvelope(std::string_view text) {
    if (text.starts_with(bodyOpening)) {
        // A body's text with an escape other than "\/" takes the general way.
        auto body = JsonBase64::decodeUntilQuote(text.substr(bodyOpening.size()));
        const std::size_t quote = bodyOpening.size() + (body ? body->length : 0);
        if (body) {
            if (auto envelope = PlainFields(text.substr(quote + 1)).read()) {
                envelope->body = std::move(body->bytes);
                return std::move(*envelope);
            }
        }
        // Other spellings of the fields (a peer's own number form, spaces,
        // unknown keys) still spare the body the JSON tree.
        if (body && quote + 1 < text.size() && text[quote + 1] == ',') {
            std::string rest = "{";
            rest.append(text.substr(quote + 2));
            std::optional<Json> others = json::tryParse(rest);
            if (others && others->is_object() && !others->contains("body")) {
                (*others)["body"] = "";
                try {
                    SyncEnvelope envelope = syncEnvelopeFromJson(*others);
                    envelope.body = std::move(body->bytes);
                    return envelope;
                } catch (const DecodingError&) {
                    // The general reader below names the fault in the whole text.
                }
            }
        }
    }
    return syncEnvelopeFromJson(SyncCoding::decode(text));
}

}  // namespace lanternfig
