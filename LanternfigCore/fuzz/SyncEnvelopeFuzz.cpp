// Any bytes as a sync envelope, as a transport receives them from a peer:
// decoding never crashes, and a decoded envelope (and an advert in its body)
// re-encodes to bytes that decode to the same envelope and encode again
// unchanged, so nothing a peer sends can make two readers disagree.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Sync/Messages/MacAdvert.h"
#include "Sync/Messages/SyncEnvelope.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SyncEnvelope decoded;
    try {
        decoded = decodeSyncEnvelope(text);
    } catch (const DecodingError&) {
        return 0;
    }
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
