// Arbitrary bytes through the sync frame reader. Walking the buffer frame by
// frame, every frame is 1 to 1 MiB and encodes back to exactly the bytes it
// came from, every shorter prefix of it asks for more and for the same total,
// and a refused header is refused from its fourth byte on.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "Sync/Transport/SyncFraming.h"

using namespace lanternfig;
using Kind = SyncFraming::FrameScan::Kind;

namespace {

void checkPrefixes(std::span<const std::uint8_t> bytes, const SyncFraming::FrameScan& whole) {
    // The header's prefixes, then a few of the body's: enough to catch a reader
    // that decides before it has the bytes it needs.
    const std::size_t end = whole.kind == Kind::frame ? whole.frameBytes() : SyncFraming::headerBytes;
    for (std::size_t length = 0; length < end; length = length < 8 ? length + 1 : length * 2) {
        auto part = SyncFraming::scan(bytes.first(length));
        if (length < SyncFraming::headerBytes) {
            if (part.kind != Kind::incomplete || part.needed != SyncFraming::headerBytes) std::abort();
        } else if (!(part.kind == Kind::incomplete && part.needed == whole.frameBytes())) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> rest(data, size);
    while (!rest.empty()) {
        const auto found = SyncFraming::scan(rest);
        if (found.kind == Kind::incomplete) {
            if (found.needed <= rest.size()) std::abort();
            if (rest.size() >= SyncFraming::headerBytes && found.needed > SyncFraming::headerBytes + SyncFraming::maxBodyBytes) std::abort();
            break;
        }
        if (found.kind == Kind::refused) {
            if (found.bodyLength != 0 && found.bodyLength <= SyncFraming::maxBodyBytes) std::abort();
            if (SyncFraming::scan(rest.first(SyncFraming::headerBytes)) != found) std::abort();
            break;
        }
        if (found.bodyLength == 0 || found.bodyLength > SyncFraming::maxBodyBytes) std::abort();
        checkPrefixes(rest, found);
        std::string_view body(reinterpret_cast<const char*>(rest.data()) + SyncFraming::headerBytes, found.bodyLength);
        auto again = SyncFraming::encode(body);
        if (!again || again->size() != found.frameBytes() ||
            !std::equal(again->begin(), again->end(), rest.begin()))
            std::abort();
        rest = rest.subspan(found.frameBytes());
    }
    return 0;
}
