// The /proc/net/tcp{,6} text parser on arbitrary text.
#include <arpa/inet.h>

#include <cstdint>
#include <string_view>

#include "SocketTable/ProcNetTcp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The same text is parsed as both families, and the try sits inside the loop so that a refusal
    // under AF_INET still lets AF_INET6 have its turn.
    for (int family : {AF_INET, AF_INET6}) {
        try {
            for (const auto& socket : lanternfig::ProcNetTcp::parse(text, family)) {
                if (socket.port == 0) __builtin_trap();
            }
        } catch (const lanternfig::SocketTableError&) {
        }
    }
    return 0;
}
