// Strict Base64: whatever decodes re-encodes to the very same text (one value,
// one encoding), and any bytes survive encoding and decoding.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "Support/Base64.h"

using namespace lanternfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = Base64::decode(text)) {
        if (Base64::encode(*decoded) != text) std::abort();
    }
    auto back = Base64::decode(Base64::encode(std::span(data, size)));
    if (!back || !std::equal(back->begin(), back->end(), data, data + size)) std::abort();
    return 0;
}
