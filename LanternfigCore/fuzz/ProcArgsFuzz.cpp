// The process argument area reader on arbitrary bytes.
#include <cstdint>
#include <cstring>
#include <span>

#include "BSDReference/ProcArgs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = lanternfig::BSDReference::parseProcArgs(std::span(data, size));
    if (parsed) {
        std::int32_t argc = 0;
        // Relies on the parser giving no result below four bytes, since this copy reads that many;
        // memcpy because `data` need not be aligned.
        std::memcpy(&argc, data, 4);
        if (parsed->arguments.size() > static_cast<std::size_t>(argc)) __builtin_trap();
    }
    return 0;
}
