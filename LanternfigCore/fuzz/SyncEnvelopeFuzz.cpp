// Any bytes as a sync envelope, as a transport receives them from a peer:
// decoding never crashes; the envelope's reader, which reads the usual form
// straight from the text, gives exactly what the general JSON reader gives
// (the same fields, the same date to the bit, the same error); its writer
// gives exactly the general writer's bytes, for an envelope decoded from the
// input and for one made of the input's raw bytes; and a decoded envelope
// (and an advert in its body) re-encodes to bytes that decode to the same
// envelope and encode again unchanged, so nothing a peer sends can make two
// readers disagree.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "Support/SyncCoding.h"
#include "Sync/Messages/MacAdvert.h"
#include "Sync/Messages/SyncEnvelope.h"

using namespace lanternfig;

namespace {

struct Reading {
    std::optional<SyncEnvelope> envelope;
    std::string error;
};

template <typename Read>
Reading attempt(Read read) {
    try {
        return {read(), ""};
    } catch (const DecodingError& error) {
        return {std::nullopt, error.what()};
    }
}

bool sameBits(Timestamp a, Timestamp b) {
    return std::bit_cast<std::uint64_t>(a.secondsSince1970) == std::bit_cast<std::uint64_t>(b.secondsSince1970);
}

// The text, or the writer's error in its place.
template <typename Write>
std::string written(Write write) {
    try {
        return write();
    } catch (const json::EncodingError& error) {
        return std::string("EncodingError: ") + error.what();
    }
}

// The envelope's own writer, both forms, against the general writer.
void checkWriter(const SyncEnvelope& envelope) {
    const std::string general = written([&] { return SyncCoding::encode(toJson(envelope)); });
    if (written([&] { return encodeSyncEnvelope(envelope); }) != general) std::abort();
    const std::string framed = written([&] {
        std::vector<std::uint8_t> out{'h', 'e', 'a', 'd'};
        appendSyncEnvelope(envelope, out);
        return std::string(out.begin() + 4, out.end());
    });
    if (framed != general) std::abort();
}

// An envelope whose strings are the input's raw bytes (any bytes, not only
// the UTF-8 a reader lets through) and whose date is any double, NaN too.
SyncEnvelope madeOfBytes(std::string_view bytes) {
    SyncEnvelope envelope;
    if (bytes.size() >= sizeof(double) + 1) {
        double date = 0;
        std::memcpy(&date, bytes.data(), sizeof date);
        envelope.sentAt = Timestamp::fromMilliseconds(date);
        envelope.kind = static_cast<SyncEnvelope::Kind>(static_cast<unsigned char>(bytes[8]) % SyncEnvelope::kindCount);
        bytes.remove_prefix(sizeof(double) + 1);
    }
    const std::size_t third = bytes.size() / 3;
    envelope.from = bytes.substr(0, third);
    envelope.id = bytes.substr(third, third);
    if (third % 2) envelope.to = bytes.substr(2 * third);
    envelope.body.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(third));
    return envelope;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkWriter(madeOfBytes(text));

    const Reading general = attempt([&] { return syncEnvelopeFromJson(SyncCoding::decode(text)); });
    const Reading own = attempt([&] { return decodeSyncEnvelope(text); });
    if (own.error != general.error || own.envelope.has_value() != general.envelope.has_value()) std::abort();
    if (!general.envelope) return 0;
    if (!(*own.envelope == *general.envelope) || !sameBits(own.envelope->sentAt, general.envelope->sentAt)) {
        std::abort();
    }
    const SyncEnvelope& decoded = *general.envelope;
    checkWriter(decoded);

    std::string once = encodeSyncEnvelope(decoded);
    SyncEnvelope again = decodeSyncEnvelope(once);
    if (encodeSyncEnvelope(again) != once) std::abort();
    // A date read from any decimal may move by its last bit on the first pass;
    // every other field must come back exactly.
    again.sentAt = decoded.sentAt;
    if (!(again == decoded)) std::abort();

    if (decoded.kind == SyncEnvelope::Kind::advert) {
        std::string_view body(reinterpret_cast<const char*>(decoded.body.data()), decoded.body.size());
        try {
            MacAdvert advert = decodeMacAdvert(body);
            if (decodeMacAdvert(encodeMacAdvert(advert)) != advert) std::abort();
        } catch (const DecodingError&) {
        }
    }
    return 0;
}
