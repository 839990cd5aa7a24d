// Netlink sock_diag replies on arbitrary bytes. The first byte chooses where
// the rest is cut in two datagrams; the rest is also tried as one.
#include <cstdint>
#include <vector>

#include "SocketTable/SockDiag.h"

namespace {

void parse(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    try {
        for (const auto& socket : lanternfig::SockDiag::parseDump(datagrams, 7)) {
            if (socket.port == 0) __builtin_trap();
        }
    } catch (const lanternfig::SocketTableError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* rest = data + 1;
    const std::size_t length = size - 1;
    parse({std::vector<std::uint8_t>(rest, rest + length)});
    const std::size_t cut = length == 0 ? 0 : data[0] % (length + 1);
    parse({std::vector<std::uint8_t>(rest, rest + cut), std::vector<std::uint8_t>(rest + cut, rest + length)});
    return 0;
}
