// Arbitrary bytes from both ends through the application's bus filter, in
// pieces: a byte picks the end and the size of each piece. The filter never
// hangs or swells: what it passes on is what it was given, plus its own
// short lines and answers.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "Shortcuts/BusFilter.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Small, so that the header fields of a refused call are read too.
    constexpr std::size_t limit = 256;
    BusFilter filter(limit);
    BusFilter::Output out;
    std::size_t fromClient = 0, fromBus = 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty() && !filter.failed()) {
        const auto control = static_cast<std::uint8_t>(input.front());
        input.remove_prefix(1);
        const std::size_t piece = std::min<std::size_t>(input.size(), 1 + (control >> 1) * 8);
        const std::string_view bytes = input.substr(0, piece);
        input.remove_prefix(piece);
        if (control & 1) {
            filter.fromBus(bytes, out);
            fromBus += bytes.size();
            // The client reads now and then, some of what waits.
            if (control & 0x40) filter.takeForClient(out, 512);
        } else {
            filter.fromClient(bytes, out);
            fromClient += bytes.size();
        }
    }
    // What waits for the client is at most what the bus sent.
    if (filter.waitingForClient() > fromBus) std::abort();
    filter.takeForClient(out, std::numeric_limits<std::size_t>::max());
    if (filter.waitingForClient() != 0) std::abort();
    // ERROR lines answer client lines of at least two bytes; each answer
    // (under 1 KiB with header fields of at most `limit`) a message of at least 16.
    if (out.toClient.size() > fromBus + 4 * fromClient) std::abort();
    if (out.toBus.size() > fromClient + 1024 * (fromBus / 16 + 1)) std::abort();
    if (filter.refusedCount() > fromBus / 16) std::abort();
    return 0;
}
