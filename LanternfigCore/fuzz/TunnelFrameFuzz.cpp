// Arbitrary bytes through the tunnel frame decoder. A frame that decodes has
// a known op and a payload within the limit, and encodes back to exactly the
// bytes it came from; anything else was refused for one of the reasons the
// format names.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Sync/Tunnel/TunnelFrame.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto frame = TunnelFrame::decode(bytes);
    const bool knownOp = size > 0 && data[0] >= 1 && data[0] <= 3;
    const bool fits = size >= TunnelFrame::headerBytes && size - TunnelFrame::headerBytes <= TunnelFrame::maxPayload;
    if (frame.has_value() != (knownOp && fits)) std::abort();
    if (!frame) return 0;
    if (frame->payload.size() > TunnelFrame::maxPayload) std::abort();
    auto again = frame->encoded();
    if (again.size() != size || !std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
    return 0;
}
