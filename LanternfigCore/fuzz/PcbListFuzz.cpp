// The BSD control block list parser on arbitrary bytes.
#include <cstdint>
#include <span>

#include "BSDReference/PcbList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        for (const auto& listener : lanternfig::BSDReference::parsePcbList(std::span(data, size))) {
            if (listener.port == 0 || listener.addresses.size() > 1) __builtin_trap();
        }
    } catch (const lanternfig::SocketTableError&) {
    }
    return 0;
}
