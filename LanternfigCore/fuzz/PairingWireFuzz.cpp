// Any bytes as the body of each of the four pairing messages: decoding never
// crashes and fails only with DecodingError; a decoded message re-encodes to
// bytes that decode to the same message and encode to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "Sync/Pairing/PairingWire.h"

using namespace lanternfig;

namespace {

template <typename Decode>
void roundTrip(ByteView body, Decode decode) {
    try {
        auto message = decode(body);
        Bytes once = PairingWire::encode(message);
        auto again = decode(once);
        if (!(again == message) || PairingWire::encode(again) != once) std::abort();
    } catch (const DecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteView body(data, size);
    roundTrip(body, PairingWire::decodeCommit);
    roundTrip(body, PairingWire::decodeOffer);
    roundTrip(body, PairingWire::decodeReveal);
    roundTrip(body, PairingWire::decodeDecision);
    return 0;
}
