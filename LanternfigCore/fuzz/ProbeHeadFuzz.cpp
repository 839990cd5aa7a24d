// A response head fed line by line, from arbitrary bytes split at line feeds:
// only a final status completes it, and every header name is lowercase,
// non-empty UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Identification/URLSessionProber.h"
#include "Support/Utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    lanternfig::ProbeResponse::Head head;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        const std::size_t length = end == std::string_view::npos ? bytes.size() : end + 1;
        head.add(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    if (head.complete && head.status < 200) std::abort();
    for (const auto& [name, value] : head.headers) {
        if (name.empty() || lanternfig::decodeUtf8Lenient(name) != name) std::abort();
        for (char c : name) {
            if (c >= 'A' && c <= 'Z') std::abort();
        }
    }
    return 0;
}
